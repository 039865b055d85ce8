#include "app/backup_command.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/exit_status.h"
#include "app/service_assembly.h"
#include "backup/backup_naming.h"
#include "backup/backup_statements.h"
#include "common/backup_work_lock.h"
#include "common/error.h"
#include "common/text.h"
#include "db/odbc_connection.h"
#include "db/odbc_options.h"
#include "platform/platform.h"
#include "service/tf_trv_backup_main.h"

namespace ardenkeep {
namespace {

// Events of the service's log, with the database as their source: an administrator reading the
// log sees the copy beside the scheduled backups, told apart from them.
constexpr const char* kCopyFullDone = "Copy Full Backup 완료";
constexpr const char* kCopyFullFailed = "Copy Full Backup Fail!!!";
constexpr const char* kCopyDifferentialDone = "Copy Increment Backup 완료";
constexpr const char* kCopyDifferentialFailed = "Copy Increment Backup Fail!!!";

// The characters a file name cannot hold on either system; the database name becomes part of
// one, and a separator in it would put the file outside the backup folder.
constexpr std::string_view kNotInFileNames = "/\\:*?\"<>|";

std::string FileNameProblem(const std::string& db) {
  for (const char c : db) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "a control character";
    if (kNotInFileNames.find(c) != std::string_view::npos) return std::string("\"") + c + "\"";
  }
  return {};
}

std::string LastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
}

// An event that cannot be written is said on `err`: the backup's own outcome stands.
void Record(EventLog& log, const std::string& db, const std::string& text,
            const std::string& detail, std::ostream& err) {
  try {
    if (detail.empty())
      log.LogEvent(db, text);
    else
      log.LogEventWithDetail(db, text, detail);
  } catch (const std::exception& e) {
    err << "ardenkeep: the event log cannot be written: " << OneLine(e.what()) << "\n";
  }
}

}  // namespace

int BackupCommand(const BackupCommandOptions& options, FileSystem& fs, Clock& clock,
                  const MakeSqlConnection& make_connection, std::ostream& out, std::ostream& err) {
  const std::string& db = options.database;
  if (db.empty()) {
    err << "ardenkeep: no database named\n";
    return kExitUsage;
  }
  if (const std::string problem = FileNameProblem(db); !problem.empty()) {
    err << "ardenkeep: the database name \"" << OneLine(db) << "\" holds " << problem
        << ", which no backup file name can\n";
    return kExitUsage;
  }
  SettingsFile settings_file(fs, options.home);
  ProcessValues values;
  Settings settings;
  try {
    settings = ReadStartSettings(settings_file, options.default_password, options.home, values);
  } catch (const ArdenkeepError& e) {
    err << "ardenkeep: " << e.what() << "\n";
    return kBackupRefused;
  }
  if (!SqlLoginSet(settings)) {
    err << "ardenkeep: no SQL Server login is set (Name, ID, Password)\n";
    return kExitJobsNotReached;
  }

  // Held until the command ends: the service's backups and retention pass wait for it, and a
  // command never waits for them.
  BackupWorkLock work_lock(fs, options.home);
  const InstanceLock held = work_lock.Try();
  if (!held.lock) {
    err << "ardenkeep: " << work_lock.Refusal(held) << "\n";
    return kBackupRefused;
  }
  if (!fs.DirectoryExists(settings.BKPath)) fs.CreateDirectories(settings.BKPath);
  const bool differential = options.differential;
  const std::string name = CopyBackupFileName(db, clock.LocalNow(), differential);
  const std::string path = JoinPath(settings.BKPath, name);
  // Two copies within one second: the second would overwrite the first (the statement
  // initialises the file), and the server follows a symbolic link wherever it points.
  if (fs.FileExists(path) || !fs.NotRegularFile(path).empty()) {
    err << "ardenkeep: " << path << " exists already: nothing was written\n";
    return kBackupRefused;
  }

  const std::unique_ptr<SqlConnection> connection = make_connection(settings.OdbcOptions);
  // The event log's echo: the service's journal lines, of which the command shows only the one
  // that explains a failed connect.
  std::ostringstream journal;
  SqlAndLog sql(*connection, values, settings, options.statement_limit, fs, clock, settings_file,
                &journal, false);
  if (!sql.sql.ConnectDatabase()) {
    err << LastLine(journal.str()) << "\n";
    return kExitJobsNotReached;
  }
  // A differential is never the base of anything, so the service's own statement serves; the
  // server would ignore COPY_ONLY on it.
  const std::string statement =
      differential ? DifferentialBackupStatement(db, path, values.CompressionSupported,
                                                 settings.BackupChecksum)
                   : CopyOnlyFullBackupStatement(db, path, values.CompressionSupported,
                                                 settings.BackupChecksum);
  std::string reason;
  // A backup may rightly take hours: no time limit, as for the service's own.
  if (sql.sql.ExecSqlWithoutTimeLimit(statement, &reason) == -1) {
    // Whatever a failed backup left is no backup (the file did not exist before).
    fs.RemoveFile(path);
    err << "ardenkeep: the backup of " << db << " failed: " << OneLine(reason) << "\n";
    Record(sql.log, db, differential ? kCopyDifferentialFailed : kCopyFullFailed, reason, err);
    return kExitJobFailed;
  }
  Record(sql.log, db, differential ? kCopyDifferentialDone : kCopyFullDone, {}, err);
  int status = kExitDone;
  if (settings.Verify && sql.sql.ExecSqlWithoutTimeLimit(
                             VerifyBackupStatement(path, settings.BackupChecksum), &reason) == -1) {
    // The file stays, as the service leaves a backup whose verification failed: it is what the
    // server wrote, and the administrator decides what it is worth.
    err << "ardenkeep: " << path << " was written but its verification failed: " << OneLine(reason)
        << "\n";
    Record(sql.log, db, "Backup Verify Fail!!! " + name, reason, err);
    status = kExitJobFailed;
  }
  sql.sql.DisconnectDatabase();
  // The server writes the file; on another machine than the server this one may not see it.
  const std::optional<uint64_t> size = fs.FileSize(path);
  out << "written: " << path << " (" << (size ? std::to_string(*size) + " bytes" : "size unknown")
      << ")\n";
  return status;
}

Command AddBackupCommand(CLI::App& app) {
  struct Args {
    std::string home, database;
    bool differential = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* backup = app.add_subcommand(
      "backup", "Back up one database now, apart from the schedule (a copy-only full backup)");
  backup->add_option("--home", args->home, "Folder of Ardenkeep.ini (default: the executable's)");
  backup->add_option("DATABASE", args->database, "The database, as SQL Server names it")
      ->required();
  backup->add_flag("--differential", args->differential,
                   "A differential backup on top of the last scheduled full backup");
  return {backup, [args] {
            const std::string home_folder = HomeFolder(args->home);
            if (home_folder.empty()) return kExitUsage;
            const std::unique_ptr<FileSystem> fs = Platform().MakeFileSystem();
            const std::unique_ptr<Clock> clock = Platform().MakeClock(std::nullopt);
            return BackupCommand(
                BackupCommandOptions{home_folder, args->database, args->differential,
                                     DefaultPassword()},
                *fs, *clock,
                [](const std::string& odbc_options) {
                  return std::make_unique<OdbcConnection>(ReadOdbcOptions(odbc_options).options);
                },
                std::cout, std::cerr);
          }};
}

}  // namespace ardenkeep

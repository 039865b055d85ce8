/*
 * Runs the restore command. After checking that a login is set, it holds the home folder's backup
 * work lock and connects to master through ComSql, with a logger that keeps only the connect
 * failure's detail. It then chooses a chain (by database and moment, or from one file), names the
 * target, builds the RESTORE statements and prints the chain. Finally it either prints the
 * statements, or checks the target and sends them, streaming the server's messages. Each error
 * becomes one line on err with an exit status, and any ArdenkeepError raised while choosing,
 * building or checking ends as kExitNotRestored.
 */
#include "app/restore_command.h"

#include <optional>
#include <ostream>
#include <vector>

#include "app/exit_status.h"
#include "common/backup_work_lock.h"
#include "common/error.h"
#include "common/event_logger.h"
#include "common/process_values.h"
#include "common/text.h"
#include "db/sql_helpers.h"
#include "restore/backup_headers.h"
#include "restore/restore_chain_choice.h"
#include "restore/restore_run.h"
#include "restore/restore_statements.h"

namespace ardenkeep {
namespace {

// Keeps why a connect failed: ComSql hands it to its logger rather than raising.
class ConnectFailure : public EventLogger {
 public:
  void LogEvent(const std::string& /*source*/, const std::string& /*text*/) override {}
  void LogEventWithDetail(const std::string& /*source*/, const std::string& /*text*/,
                          const std::string& detail) override {
    // Only the detail is kept, and a later one replaces an earlier one; RestoreCommand prints it
    // when the connect fails.
    reason = detail;
  }
  std::string reason;
};

void PrintChain(const RestoreChoice& chain, const std::string& target, std::ostream& out) {
  const BackupSetHeader& full = chain.full.header;
  out << "full: " << chain.full.path << " (finished " << full.finish_date << ", "
      << full.backup_size << " bytes, checkpoint LSN " << full.checkpoint_lsn << ")\n";
  // A chain without a differential prints only the full line, any skipped files and the point in
  // time.
  if (chain.differential) {
    const BackupSetHeader& diff = chain.differential->header;
    out << "differential: " << chain.differential->path << " (finished " << diff.finish_date << ", "
        << diff.backup_size << " bytes, base LSN " << diff.differential_base_lsn
        << " = the full backup's checkpoint LSN)\n";
  }
  for (const std::string& skipped : chain.skipped) out << "skipped: " << skipped << "\n";
  out << "restores " << target << " to " << chain.PointInTime() << "\n";
}

// Why the target may not be restored into, or empty.
std::string TargetRefusal(ComSql& sql, const RestoreRequest& request, const Settings& settings,
                          const std::string& target, const std::vector<FileMove>& moves) {
  // BackupDB[0] is the service's own database; when it is empty, the --replace refusal cannot
  // apply.
  const std::string& own = settings.BackupDB[0];
  // Whatever name it came under: --as naming the service's database itself is no way around.
  if (request.replace && !own.empty() && EqualsIgnoreAsciiCase(target, own))
    return target +
           " holds the service's own tables: --replace is refused for it; restore it "
           "beside with --as NEWNAME";
  // With --replace an existing target is allowed; without it, an existing target is refused before
  // any file is checked.
  if (!request.replace && DatabaseExists(sql, target))
    return "the database " + target +
           " exists: --replace restores over it, --as NEWNAME restores beside it";
  // Called inside RestoreCommand's try, so an ArdenkeepError raised here ends as one err line and
  // kExitNotRestored.
  RefuseOtherDatabasesFiles(sql, moves, target);
  return {};
}

}  // namespace

int RestoreCommand(const RestoreRequest& request, const Settings& settings, const std::string& home,
                   RestorePorts ports, std::ostream& out, std::ostream& err) {
  const auto fail = [&](const std::string& why, int status) {
    // OneLine keeps each error to a single line, and std::endl flushes it at once.
    err << "ardenkeep: " << OneLine(why) << std::endl;
    return status;
  };
  if (settings.DbHost.empty() || settings.DbUser.empty() || settings.DbPassword.empty())
    return fail("no SQL Server login is set (Name, ID, Password)", kExitJobsNotReached);
  // Never beside the service's own backups or retention pass: a restore must not read a file
  // being written or deleted, nor a command's backup race it.
  BackupWorkLock work_lock(ports.fs, home);
  const InstanceLock held = work_lock.Try();
  // held lives until the function returns, so the lock covers the connect, the choice and every
  // statement sent.
  if (!held.lock) return fail(work_lock.Refusal(held), kExitNotRestored);

  ProcessValues values;
  // Not the service's database: a restore over it could not run while connected to it.
  values.CurrentDatabase = "master";
  ConnectFailure connect;
  ComSql sql(ports.connection, values, settings, connect);
  sql.SetSqlBrowser(ports.browser);
  if (!sql.ConnectDatabase())
    return fail("cannot connect to SQL Server: " + connect.reason, kExitJobsNotReached);

  std::optional<RestoreChoice> chain;
  std::string target;
  std::vector<std::string> statements;
  try {
    chain = request.from_file.empty()
                ? ChooseRestoreChain(sql, ports.fs, settings.BKPath, request.database, request.at)
                : ChooseSingleFile(sql, request.from_file);
    // The name restored as: --as first, else the requested database, else, with a single file, the
    // database named in the full backup's header.
    target = !request.as.empty()         ? request.as
             : request.from_file.empty() ? request.database
                                         : chain->full.header.database_name;
    std::vector<FileMove> moves;
    // Without --as or a move folder, moves stays empty and the files are restored where the backup
    // had them.
    if (!request.as.empty() || !request.move_to.empty())
      moves = MovedFiles(ReadBackupFileList(sql, chain->full.path), target, request.move_to);
    statements = RestoreStatements(*chain, target, moves, request.replace);
    PrintChain(*chain, target, out);
    // Print returns before TargetRefusal, so it runs even against an existing database without
    // --replace.
    if (request.print) {
      out << "statements:\n";
      for (const std::string& statement : statements) out << statement << "\n";
      return kExitDone;
    }
    if (const std::string refusal = TargetRefusal(sql, request, settings, target, moves);
        !refusal.empty())
      return fail(refusal, kExitNotRestored);
  } catch (const ArdenkeepError& e) {
    return fail(e.what(), kExitNotRestored);
  }
  // Reached only after every check has passed; each server message becomes a line on out, flushed
  // as it arrives.
  const RestoreOutcome outcome = RunRestoreStatements(
      sql, statements, [&](const SqlMessage& message) { out << message.text << std::endl; });
  if (!outcome.ok) return fail("restore failed: " + outcome.failure, kExitRestoreFailed);
  out << "restored " << target << " to " << chain->PointInTime() << std::endl;
  return kExitDone;
}

}  // namespace ardenkeep

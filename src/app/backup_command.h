// `ardenkeep backup`: an administrator's backup of one database before a risky change, beside
// the schedule and never counted by it.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/command.h"
#include "common/clock.h"
#include "common/file_system.h"
#include "common/settings_value.h"
#include "db/sql_connection.h"
#include "db/sql_helpers.h"

namespace ardenkeep {

struct BackupCommandOptions {
  std::string home;  // ends in a separator
  std::string database;
  bool differential = false;
  std::string default_password;  // scrambled; from the environment
  StatementTimeLimit statement_limit = kStatementTimeLimit;
};

// The connection for the settings' ODBC options (OdbcOptions, unread).
using MakeSqlConnection = std::function<std::unique_ptr<SqlConnection>(const std::string&)>;

// Exit statuses besides 0 (README.md lists them): kExitUsage for a database name no file name
// can carry, kExitJobFailed when the server refused the backup or its verification,
// kExitJobsNotReached without a login or a server, and this one when nothing was asked of the
// server: the settings cannot be read, the file exists already, or a
// backup or restore is running on the home folder.
inline constexpr int kBackupRefused = 1;

// A full backup is COPY_ONLY into "<db>(yyyymmdd-hhmmss).copy.ful" in the backup folder, so the
// scheduled differentials keep the scheduled full as their base; `differential` writes
// "<db>(yyyymmdd-hhmmss).copy.inc". Any database of the server may be named: the statements
// quote it. Held under the backup work lock; with Verify on the file is read back as the
// service does. The outcome is an event of the service's log and, on `out`, the file with its
// size; every failure is one line on `err`.
int BackupCommand(const BackupCommandOptions& options, FileSystem& fs, Clock& clock,
                  const MakeSqlConnection& make_connection, std::ostream& out, std::ostream& err);

// `backup [--home DIR] DATABASE [--differential]` on the real adapters.
Command AddBackupCommand(CLI::App& app);

}  // namespace ardenkeep

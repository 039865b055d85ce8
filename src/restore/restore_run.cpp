/*
 * Runs the restore statements in order and reports whether all of them ran, why not, and whether
 * any reached the server.
 */
#include "restore/restore_run.h"

#include "common/error.h"

namespace ardenkeep {

RestoreOutcome RunRestoreStatements(ComSql& sql, const std::vector<std::string>& statements,
                                    const SqlMessageHandler& on_message) {
  RestoreOutcome outcome;
  for (const std::string& statement : statements) {
    // Set before each send, so a failure on the very first statement still reports that a restore
    // reached the server.
    outcome.started = true;
    if (sql.ExecSqlReporting(statement, on_message, &outcome.failure) < 0) return outcome;
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace ardenkeep

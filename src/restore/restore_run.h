// Running a restore: the statements one by one with the server's progress handed on.
#pragma once

#include <string>
#include <vector>

#include "db/sql_helpers.h"
#include "restore/restore_statements.h"

namespace ardenkeep {

struct RestoreOutcome {
  bool ok = false;
  // Why it failed: the server's words ("[SQLSTATE] (number) text; ..." for each of its
  // messages, 3013 included) or the reason the restore was refused before any statement.
  std::string failure;
  // A RESTORE DATABASE statement reached the server: the database may exist now, restoring or
  // recovered, even after a failure.
  bool started = false;
};

// Sends `statements` in order without a time limit (a restore may take hours), stopping at the
// first that fails. Each informational message of the server (a "10 percent processed.") goes
// to `on_message` as the connection hands it on: the ODBC connection gives the messages that
// came with each result of a statement once that result is read, so a server that sends
// progress at the end of the whole statement shows it only then.
RestoreOutcome RunRestoreStatements(ComSql& sql, const std::vector<std::string>& statements,
                                    const SqlMessageHandler& on_message);

}  // namespace ardenkeep

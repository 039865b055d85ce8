// Running a restore: the statements one by one with the server's progress handed on, and the
// whole scratch restore the scheduled restore test needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "db/sql_helpers.h"
#include "restore/restore_chain_choice.h"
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

// A restore made to be checked and thrown away (the scheduled restore test): what was chosen,
// what was created, and how it went.
struct ScratchRestore {
  RestoreOutcome outcome;
  std::optional<RestoreChoice> chain;  // none: no chain was found (outcome.failure says why)
  std::string database;                // the scratch database's name
  // The files the restore was told to create (its MOVE targets): what the caller removes, with
  // the database, once it is done, whatever the outcome.
  std::vector<std::string> files;
};

// Restores the newest chain of `db` in the backup folder `backup_folder` as of `at`
// ("yyyy-mm-dd hh:mm": now, for the newest) as `new_name`, every file moved into `folder` with
// names derived from `new_name`, without REPLACE (an existing `new_name` fails, it is never
// overwritten). Never raises: a chain that cannot be found, a name or folder refused, a file of
// another database in the way, or a failed RESTORE all end in outcome.failure. When
// outcome.started, the caller drops `new_name` and removes `files` whatever the outcome; the
// database `db` itself is never named in a statement.
ScratchRestore RestoreNewestChainAs(ComSql& sql, FileSystem& files,
                                    const std::string& backup_folder, const std::string& db,
                                    const std::string& new_name, const std::string& folder,
                                    const std::string& at, const SqlMessageHandler& on_message);

}  // namespace ardenkeep

#include "restore/restore_run.h"

#include "common/error.h"

namespace ardenkeep {

RestoreOutcome RunRestoreStatements(ComSql& sql, const std::vector<std::string>& statements,
                                    const SqlMessageHandler& on_message) {
  RestoreOutcome outcome;
  for (const std::string& statement : statements) {
    outcome.started = true;
    if (sql.ExecSqlReporting(statement, on_message, &outcome.failure) < 0) return outcome;
  }
  outcome.ok = true;
  return outcome;
}

ScratchRestore RestoreNewestChainAs(ComSql& sql, FileSystem& files,
                                    const std::string& backup_folder, const std::string& db,
                                    const std::string& new_name, const std::string& folder,
                                    const std::string& at, const SqlMessageHandler& on_message) {
  ScratchRestore scratch;
  scratch.database = new_name;
  std::vector<std::string> statements;
  try {
    scratch.chain = ChooseRestoreChain(sql, files, backup_folder, db, at);
    const std::vector<FileMove> moves =
        MovedFiles(ReadBackupFileList(sql, scratch.chain->full.path), new_name, folder);
    RefuseOtherDatabasesFiles(sql, moves, new_name);
    statements = RestoreStatements(*scratch.chain, new_name, moves, false);
    for (const FileMove& move : moves) scratch.files.push_back(move.path);
  } catch (const ArdenkeepError& e) {
    scratch.outcome.failure = e.what();
    return scratch;
  }
  scratch.outcome = RunRestoreStatements(sql, statements, on_message);
  return scratch;
}

}  // namespace ardenkeep

#pragma once

// The executors of the statement kinds, each adding its answer to the reply or throwing
// SqlError (the engine turns a throw into ERROR + DONE).

#include <cstdint>
#include <string>

#include "engine.h"
#include "reply.h"
#include "sql_ast.h"

namespace ardenkeep::standin {

void ExecSelect(Engine& e, SessionState& s, const SelectStmt& st, Reply& out);
void ExecInsert(Engine& e, SessionState& s, const InsertStmt& st, Reply& out);
void ExecUpdate(Engine& e, SessionState& s, const UpdateStmt& st, Reply& out);
void ExecDelete(Engine& e, SessionState& s, const DeleteStmt& st, Reply& out);
void ExecUse(Engine& e, SessionState& s, const UseStmt& st, Reply& out);
void ExecSet(Engine& e, SessionState& s, const SetStmt& st, Reply& out);

// ddl.cpp
void ExecCreateTable(Engine& e, SessionState& s, const CreateTableStmt& st, Reply& out);
void ExecCreateView(Engine& e, SessionState& s, const CreateViewStmt& st, Reply& out);
void ExecDropView(Engine& e, SessionState& s, const DropViewStmt& st, Reply& out);
void ExecCreateIndex(Engine& e, SessionState& s, const CreateIndexStmt& st, Reply& out);
void ExecAlterTable(Engine& e, SessionState& s, const AlterTableAddStmt& st, Reply& out);
void ExecDropTable(Engine& e, SessionState& s, const DropTableStmt& st, Reply& out);
void ExecTruncate(Engine& e, SessionState& s, const TruncateTableStmt& st, Reply& out);
void ExecDropDatabase(Engine& e, SessionState& s, const DropDatabaseStmt& st, Reply& out);
void ExecAlterDatabase(Engine& e, SessionState& s, const AlterDatabaseStmt& st, Reply& out);
void ExecDbcc(Engine& e, SessionState& s, const DbccStmt& st, Reply& out);
// checkdb.cpp
void ExecCheckDb(Engine& e, SessionState& s, const DbccStmt& st, Reply& out);

// procedures.cpp
void ExecProcedure(Engine& e, SessionState& s, const ExecStmt& st, Reply& out);

// backup.cpp
void ExecBackup(Engine& e, SessionState& s, const BackupStmt& st, Reply& out);
void ExecRestoreVerifyOnly(Engine& e, SessionState& s, const RestoreVerifyOnlyStmt& st, Reply& out);
// restore.cpp
void ExecRestoreDatabase(Engine& e, SessionState& s, const RestoreDatabaseStmt& st, Reply& out);
void ExecRestoreList(Engine& e, SessionState& s, const RestoreListStmt& st, Reply& out);

// What a SQLite failure means in SQL Server's words.
struct ErrorContext {
  const Database* db = nullptr;
  const TableInfo* table = nullptr;
  std::string verb;  // INSERT, UPDATE
};
SqlError MapSqliteError(sqlite3* db, const ErrorContext& ctx);
// Runs a statement that returns no rows; the number of rows changed. Throws SqlError.
int64_t RunChange(Engine& e, const std::string& sql, const ErrorContext& ctx);
// Runs a query, appending a result set to the reply; the row count. Throws SqlError.
int64_t RunQuery(Engine& e, const std::string& sql, const std::vector<OutColumn>& columns,
                 Reply& out);

}  // namespace ardenkeep::standin

#include "backup/log_clearing.h"

#include <exception>

#include "backup/backup_statements.h"

namespace ardenkeep {
namespace {

// Runs `shrink` with the logical name of every log file of `db`. Raises when the query fails.
template <typename Shrink>
void ForEachLogFile(ComSql& sql, const std::string& db, Shrink shrink) {
  const SqlResult files = sql.OpenQuery(LogFilesQuery(db));
  for (size_t row = 0; row < files.rows.size(); ++row) {
    const std::string name = files.FirstText(row);
    if (!name.empty()) shrink(name);
  }
}

// Before 2008. "use" moves the connection away from the service's own database, so the
// connection is opened again afterwards; on an error it is left where it is.
void ClearWithTruncateOnly(ComSql& sql, const std::string& db) {
  sql.ExecSql(UseDatabaseStatement(db));
  ForEachLogFile(sql, db, [&](const std::string& name) {
    sql.ExecSqlWithoutTimeLimit(TruncateLogStatement(db));
    sql.ExecSqlWithoutTimeLimit(ShrinkFileStatement(name));
  });
  sql.DisconnectDatabase();
  sql.ConnectDatabase();
}

// Back to the full recovery model. A database left in the simple model loses its point-in-time
// recovery without anyone noticing, so a failed switch is tried once more (a dropped connection
// is reopened for it) and, failing again, named in an event, which the event log also echoes to
// the journal.
void RestoreFullRecovery(ComSql& sql, EventLogger& log, const std::string& db) {
  const std::string full = RecoveryModelStatement(db, "FULL");
  if (sql.ExecSql(full) != -1 || sql.ExecSql(full) != -1) return;
  log.LogEvent(db, "Recovery FULL Restore Fail!!!");
}

// 2008 and later. The full recovery model is restored whatever happened in between, because a
// database left in the simple model would silently lose the chain differential backups need.
// A process killed between the two switches cannot restore it; its backup file for the day is
// then missing, so the next full-backup pass runs this again and ends in the full model.
void ClearThroughSimpleRecovery(ComSql& sql, EventLogger& log, const std::string& db) {
  sql.ExecSql(RecoveryModelStatement(db, "SIMPLE"));
  try {
    ForEachLogFile(sql, db, [&](const std::string& name) {
      sql.ExecSqlWithoutTimeLimit(ShrinkFileInDatabaseStatement(db, name));
    });
  } catch (...) {
    RestoreFullRecovery(sql, log, db);
    throw;
  }
  RestoreFullRecovery(sql, log, db);
}

}  // namespace

bool ClearTransactionLog(ComSql& sql, EventLogger& log, const std::string& server_year,
                         const std::string& db) {
  try {
    if (server_year < "2008") {
      ClearWithTruncateOnly(sql, db);
    } else {
      ClearThroughSimpleRecovery(sql, log, db);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ardenkeep

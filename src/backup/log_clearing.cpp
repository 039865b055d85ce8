#include "backup/log_clearing.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "backup/backup_statements.h"

namespace ardenkeep {
namespace {

// What the status file and `status` show for such a database: which model it is left in.
constexpr const char* kRestoreFailed = "Recovery FULL Restore Fail!!!";
constexpr const char* kLeftInSimple = "Recovery FULL Restore Fail!!! (recovery model SIMPLE)";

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

// Two tries; the reason of the last failure in `reason`.
bool SwitchToFullRecovery(ComSql& sql, const std::string& db, std::string& reason) {
  const std::string full = RecoveryModelStatement(db, "FULL");
  return sql.ExecSqlWithoutTimeLimit(full, &reason) != -1 ||
         sql.ExecSqlWithoutTimeLimit(full, &reason) != -1;
}

bool Listed(const std::vector<std::string>& names, const std::string& db) {
  return std::find(names.begin(), names.end(), db) != names.end();
}

// 2008 and later. The full recovery model is restored whatever happened in between, because a
// database left in the simple model would silently lose the chain differential backups need.
// A process killed between the two switches cannot restore it; its backup file for the day is
// then missing, so the next full-backup pass runs this again and ends in the full model.
void ClearThroughSimpleRecovery(ComSql& sql, EventLogger& log, ServiceState& state,
                                const std::string& db, JobTally& tally) {
  // A switch to SIMPLE that failed left the database in the model it had: failing to switch
  // back then leaves nothing to undo, and the event alone says so.
  const bool simple = sql.ExecSql(RecoveryModelStatement(db, "SIMPLE")) != -1;
  if (simple && !Listed(state.LeftInSimpleRecovery, db)) state.LeftInSimpleRecovery.push_back(db);
  const auto restore = [&] {
    if (Listed(state.LeftInSimpleRecovery, db)) {
      RestoreFullRecovery(sql, log, state, db, tally);
      return;
    }
    std::string reason;
    if (!SwitchToFullRecovery(sql, db, reason)) log.LogEventWithDetail(db, kRestoreFailed, reason);
  };
  try {
    ForEachLogFile(sql, db, [&](const std::string& name) {
      sql.ExecSqlWithoutTimeLimit(ShrinkFileInDatabaseStatement(db, name));
    });
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace

bool RestoreFullRecovery(ComSql& sql, EventLogger& log, ServiceState& state, const std::string& db,
                         JobTally& tally) {
  std::string reason;
  if (SwitchToFullRecovery(sql, db, reason)) {
    std::erase(state.LeftInSimpleRecovery, db);
    return true;
  }
  if (!Listed(state.LeftInSimpleRecovery, db)) state.LeftInSimpleRecovery.push_back(db);
  // Counted first: the event may raise (a log file that cannot be written).
  CountJobFailure(tally, db, kLeftInSimple);
  log.LogEventWithDetail(db, kRestoreFailed, reason);
  return false;
}

void RetryFullRecovery(ComSql& sql, EventLogger& log, ServiceState& state, JobTally& tally) {
  if (state.LeftInSimpleRecovery.empty() || !sql.ConnectDatabase()) return;
  const std::vector<std::string> pending = state.LeftInSimpleRecovery;
  for (const std::string& db : pending) RestoreFullRecovery(sql, log, state, db, tally);
  sql.DisconnectDatabase();
}

bool ClearTransactionLog(ComSql& sql, EventLogger& log, ServiceState& state, const std::string& db,
                         std::string& reason, JobTally& tally) {
  try {
    if (state.ServerYear < "2008") {
      ClearWithTruncateOnly(sql, db);
    } else {
      ClearThroughSimpleRecovery(sql, log, state, db, tally);
    }
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
    return false;
  }
}

}  // namespace ardenkeep

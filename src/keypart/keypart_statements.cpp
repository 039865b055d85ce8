/*
 * Wraps a ComSql so that every KeyPart statement runs in the run's database. Use sends the "use"
 * and records the connection's open count. Query, CallProcedure, Exec and ExecWithoutTimeLimit
 * each first call KeepDatabaseCurrent, which sends the "use" again when the connection is closed
 * or when that count has moved since.
 */
#include "keypart/keypart_statements.h"

namespace ardenkeep {

void KeyPartStatements::Use(const std::string& db) {
  db_ = db;
  sql_.ExecSql("use " + BracketName(db_));
  // Read after the "use" runs, so an open caused by the "use" itself counts as seen. Any later
  // change in OpenCount means a reopen happened, and that reopen left the connection on another
  // database.
  opens_at_use_ = sql_.OpenCount();
}

void KeyPartStatements::KeepDatabaseCurrent() {
  // A closed connection reopens on the next statement, and a reopen starts in CurrentDatabase.
  if (sql_.Connected() && sql_.OpenCount() == opens_at_use_) return;
  Use(db_);
}

SqlResult KeyPartStatements::Query(const std::string& sql) {
  KeepDatabaseCurrent();
  return sql_.OpenQuery(sql);
}

SqlResult KeyPartStatements::CallProcedure(const std::string& sql) {
  KeepDatabaseCurrent();
  return sql_.OpenQueryWithoutTimeLimit(sql);
}

void KeyPartStatements::Exec(const std::string& sql) {
  KeepDatabaseCurrent();
  sql_.ExecSql(sql);
}

void KeyPartStatements::ExecWithoutTimeLimit(const std::string& sql) {
  KeepDatabaseCurrent();
  sql_.ExecSqlWithoutTimeLimit(sql);
}

std::string KeyPartStatements::Table(const std::string& name) const {
  return BracketName(db_) + ".dbo." + name;
}

void KeyPartStatements::UpdateT0500(const std::vector<T0500Set>& sets) {
  std::string sql = "update " + Table("T0500") + " set ";
  for (size_t i = 0; i < sets.size(); ++i) {
    if (i > 0) sql += ", ";
    // The flag picks the quoting. {"C052", "0", true} is written as "C052 = 0", while a text value
    // goes through SqlLiteral and comes out quoted.
    sql += sets[i].column + " = " + (sets[i].number ? sets[i].value : SqlLiteral(sets[i].value));
  }
  Exec(sql);
}

std::vector<T0500Set> StepStatusesCleared() {
  std::vector<T0500Set> sets;
  // Produces "C041" to "C049", each set to "0" with number left false, so each is written as the
  // quoted literal '0'.
  for (int step = 1; step <= 9; ++step) sets.push_back({"C04" + std::to_string(step), "0"});
  return sets;
}

}  // namespace ardenkeep

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_helpers.h"

namespace ardenkeep {

// One "column = value" of a T0500 update. Texts become quoted literals; C052 and C053 are
// numeric columns and take the value as it is.
struct T0500Set {
  std::string column;
  std::string value;
  bool number = false;
};

// The statements of one KeyPart run, all executed with the run's database as the connection's
// current database. The stored procedures are called by bare name, so this matters: an event
// logged to the database closes the connection, and the implicit reopen lands in
// CurrentDatabase. After any reopen the run's database is made current again before the next
// statement.
class KeyPartStatements {
 public:
  explicit KeyPartStatements(ComSql& sql) : sql_(sql) {}

  // Makes db the current database ("use [db]") for every statement until the next Use.
  void Use(const std::string& db);
  // Raises ArdenkeepError like OpenQuery.
  SqlResult Query(const std::string& sql);
  // A key procedure call: Query without the time limit, since a key rebuild may take hours.
  SqlResult CallProcedure(const std::string& sql);
  // Failures are swallowed: the run goes on whatever a use, update or delete did.
  void Exec(const std::string& sql);
  // Exec without the time limit, for a delete that may take long on a large table: a delete
  // cancelled halfway leaves the table not emptied without a word.
  void ExecWithoutTimeLimit(const std::string& sql);
  // "[db].dbo." + name: the name comes from the settings file, so it is bracketed.
  std::string Table(const std::string& name) const;
  // "update [db].dbo.T0500 set ..." without a condition: the table holds one row.
  void UpdateT0500(const std::vector<T0500Set>& sets);

 private:
  void KeepDatabaseCurrent();

  ComSql& sql_;
  std::string db_;
  uint64_t opens_at_use_ = 0;
};

// C041 to C049 = '0': every run and every group start with the step statuses cleared.
std::vector<T0500Set> StepStatusesCleared();

}  // namespace ardenkeep

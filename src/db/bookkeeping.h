#pragma once

#include <string>

#include "common/process_values.h"
#include "db/sql_helpers.h"

namespace ardenkeep {

// The service's own tables in CurrentDatabase: T0245 (event rows) and T0246 (the service row
// with the program version and the monitoring transport mode). Every operation connects by
// itself and does nothing further when it cannot.
class Bookkeeping {
 public:
  Bookkeeping(ComSql& sql, ProcessValues& values) : sql_(sql), values_(values) {}

  // The connection the rows go through.
  ComSql& Sql() const { return sql_; }

  void EnsureBookkeepingTables();
  // Raises ArdenkeepError when T0246 cannot be read.
  void RecordProgramVersion(const std::string& version);
  void PurgeEventRows();
  // kSocketTransport unless T0246 holds a non-empty C005. Raises ArdenkeepError when T0246
  // cannot be read.
  std::string ReadTransportMode();
  // False when the row could not be written (no connection, text too long, ...).
  bool InsertEventRow(const std::string& tag, const std::string& source, const std::string& text);

 private:
  std::string Table(const std::string& name) const;  // [CurrentDatabase].dbo.name

  ComSql& sql_;
  ProcessValues& values_;
};

}  // namespace ardenkeep

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ardenkeep {

// What a real connect needs. Database is the connection's initial current database.
struct SqlConnectParams {
  std::string Driver;  // ODBC driver name
  std::string HostName;
  std::string Database;
  std::string User_Name;
  std::string Password;
};

// A whole result set, read to its end when the statement ran: the driver cannot run another
// statement while a result is open on the connection, and the service's results are small.
struct SqlResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;  // nullopt is SQL NULL

  bool Empty() const { return rows.empty(); }
  // Column `name` (ASCII case ignored) of row `row`; empty text for NULL. Raises ArdenkeepError
  // when the result has no such column or row.
  std::string Text(size_t row, const std::string& name) const;
  // First column of row `row` as text; empty for NULL. Raises when there is no such row.
  std::string FirstText(size_t row = 0) const;
  // First column of row `row` as an integer; 0 for NULL. Raises when there is no such row or
  // the value is no number.
  int64_t FirstInt(size_t row = 0) const;
};

// How long a statement may wait for the server's answer before it is cancelled and fails;
// zero means no limit.
using StatementTimeLimit = std::chrono::seconds;

// An informational message the server sent with a statement's results (a RESTORE's "10 percent
// processed.", say): its message number and text.
struct SqlMessage {
  int64_t number = 0;
  std::string text;
};
using SqlMessageHandler = std::function<void(const SqlMessage&)>;

// SQL Server client port: one connection. Texts are UTF-8; the adapter converts.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Real connect; raises ArdenkeepError (never with the password in the message) on failure.
  virtual void Open(const SqlConnectParams& params) = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  // A statement that returns a result set; raises on any failure, including a statement that
  // returns no result set or outlasts `limit`.
  virtual SqlResult Query(const std::string& sql, StatementTimeLimit limit) = 0;
  // A statement that returns no rows; the affected-row count, 0 when none is reported. Raises
  // on failure, including one that outlasts `limit`.
  virtual int64_t Execute(const std::string& sql, StatementTimeLimit limit) = 0;
  // Execute, handing each informational message of the batch to `on_message` as the driver
  // gives it: those that came with a result once that result is read, so a statement whose
  // server sends its progress between results shows it while it runs. A connection that cannot
  // see the server's messages hands on none.
  virtual int64_t ExecuteReporting(const std::string& sql, StatementTimeLimit limit,
                                   const SqlMessageHandler& on_message) {
    (void)on_message;
    return Execute(sql, limit);
  }
};

}  // namespace ardenkeep

// ComSql: the SQL helpers every job uses (connect, query, execute, quoting).
#pragma once

#include <cstdint>
#include <string>

#include "common/event_logger.h"
#include "common/process_values.h"
#include "common/settings_value.h"
#include "db/sql_browser.h"
#include "db/sql_connection.h"

namespace ardenkeep {

// How long a statement may wait for SQL Server before it is cancelled and fails, so that a
// lock held by another session or stuck I/O cannot hold the start, a tick or the stop for
// ever. Backups, shrinks and the KeyPart procedures may rightly run for hours and have none.
inline constexpr StatementTimeLimit kStatementTimeLimit{60};

// The service's one SQL Server connection and the helpers every database job goes through.
// Short-lived by design: jobs connect, work and disconnect; a statement issued on a closed
// connection reopens it with the parameters of the last real connect.
class ComSql {
 public:
  // `statement_limit` applies to OpenQuery and ExecSql (tests pass a short one). Each connect
  // logs in with the host, login, password and ODBC driver `settings` hold at that moment.
  ComSql(SqlConnection& connection, ProcessValues& values, const Settings& settings,
         StatementTimeLimit statement_limit = kStatementTimeLimit);
  // The same with a logger that does not itself write through this object.
  ComSql(SqlConnection& connection, ProcessValues& values, const Settings& settings,
         EventLogger& logger, StatementTimeLimit statement_limit = kStatementTimeLimit);

  // Where "Database 접속실패!!!" and the journal lines of failed statements go. The service's
  // event log writes its rows through this object, so it can only be plugged in once both
  // exist: the event log does that itself as it is built, and no one else calls this.
  void SetEventLogger(EventLogger* logger) { logger_ = logger; }
  // Who finds the port of a "host\instance" server; without one the driver is left to ask.
  void SetSqlBrowser(SqlBrowser* browser) { browser_ = browser; }
  // A new tick: the next connect asks the SQL Server Browser again. Until then its answer, or
  // its failure, holds for every connect, so an instance that does not answer costs one wait
  // per tick (and one for the start), not one per connect.
  void ForgetInstanceLookup() {
    if (browser_ != nullptr) browser_->Forget();
  }

  // Opens the connection unless it is open; at a real connect learns CompressionSupported and
  // switches LogSinkMode (LogSink::kDatabaseFirst connected, LogSink::kFileOnly not).
  bool ConnectDatabase();
  void DisconnectDatabase();
  bool Connected() const;
  // Raises ArdenkeepError on any failure, a statement that outlasts the time limit included.
  SqlResult OpenQuery(const std::string& sql);
  // Rows affected; 0 when the server reports no count; -1 on failure (the time limit passed
  // included). Never raises. A failure leaves the server's words (the driver's "[SQLSTATE]
  // (number) text") in `reason` when given, for the caller's own event; otherwise they go to the
  // event logger's journal with the statement, so no failure goes unexplained.
  int64_t ExecSql(const std::string& sql, std::string* reason = nullptr);
  // The same two without the time limit, for the work that may take hours: backups, shrinks
  // and the KeyPart procedure calls.
  SqlResult OpenQueryWithoutTimeLimit(const std::string& sql);
  int64_t ExecSqlWithoutTimeLimit(const std::string& sql, std::string* reason = nullptr);
  // ExecSqlWithoutTimeLimit that hands the server's informational messages (a restore's
  // progress) to `on_message` as the connection gives them.
  int64_t ExecSqlReporting(const std::string& sql, const SqlMessageHandler& on_message,
                           std::string* reason = nullptr);
  // Precondition: connected. Look at user tables of the connection's current database.
  bool TableExists(const std::string& table);
  bool ColumnExists(const std::string& table, const std::string& column);
  // The release year from "Select @@VERSION". Precondition: connected. Raises on failure.
  std::string DetectServerYear();
  // Counts every real open of the connection, explicit or implicit, so a caller that changed
  // the current database with "use" can tell that a reopen has reset it.
  uint64_t OpenCount() const { return open_count_; }

 private:
  void Open();        // a real open with the parameters of the last ConnectDatabase
  void EnsureOpen();  // the implicit reopen
  SqlResult Query(const std::string& sql, StatementTimeLimit limit);
  int64_t Exec(const std::string& sql, StatementTimeLimit limit, std::string* reason = nullptr,
               const SqlMessageHandler& on_message = nullptr);
  void RestoreCurrentDatabase(const std::string& kept);

  SqlConnection& connection_;
  ProcessValues& values_;
  const Settings& settings_;
  StatementTimeLimit statement_limit_;
  EventLogger* logger_ = nullptr;
  SqlBrowser* browser_ = nullptr;
  SqlConnectParams last_params_;
  uint64_t open_count_ = 0;
};

// The text with every single quote doubled, for statements that put it between quotes
// themselves.
std::string DoubleQuotes(const std::string& text);
// A SQL string literal: quote, the text with every quote doubled, quote, one blank.
std::string SqlLiteral(const std::string& text);
// A bracketed identifier with every "]" doubled.
std::string BracketName(const std::string& name);
// The year rule applied to a version banner.
std::string ServerYearFromBanner(const std::string& banner);
// Whether the server accepts compressed backups, from engine edition and version.
bool CompressionSupportedFor(int64_t edition, int64_t major, int64_t minor);

}  // namespace ardenkeep

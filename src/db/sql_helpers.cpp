// ComSql: the SQL helpers every job uses (connect, query, execute, quoting).
#include "db/sql_helpers.h"

#include "common/error.h"

namespace ardenkeep {

std::string DoubleQuotes(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string SqlLiteral(const std::string& text) { return "'" + DoubleQuotes(text) + "' "; }

std::string BracketName(const std::string& name) {
  std::string out = "[";
  for (const char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

namespace {

// Positions in the @@VERSION banner, counted from 1. The banner opens with "Microsoft SQL
// Server " (21 characters), so the release year starts at character 22. Below 2012 the four
// characters from 23 are read instead: a year's last three digits and a blank ("005 ", "008 "),
// or the whole year where the banner puts two blanks before it (2000).
constexpr size_t kBannerYearAt = 22;
constexpr size_t kBannerShortYearAt = 23;
constexpr const char* kFirstYearReadWhole = "2012";

// SERVERPROPERTY('EngineEdition') values and the versions that first compress backups:
// Enterprise (and Developer) from major version 10 (2008); Standard from a later major version
// or a minor version of 50 (10.50 is 2008 R2).
constexpr int64_t kEnterpriseEdition = 3;
constexpr int64_t kStandardEdition = 2;
constexpr int64_t kFirstCompressingMajor = 10;
constexpr int64_t kFirstStandardCompressingMinor = 50;  // of major version 10

}  // namespace

std::string ServerYearFromBanner(const std::string& banner) {
  const auto piece = [&](size_t from) {  // characters from..from+3, counted from 1
    return from - 1 < banner.size() ? banner.substr(from - 1, 4) : std::string();
  };
  const std::string y = piece(kBannerYearAt);
  if (y >= kFirstYearReadWhole) return y;
  const std::string v = piece(kBannerShortYearAt);
  if (v == "008 ") return "2008";
  if (v == "005 ") return "2005";
  return v;
}

bool CompressionSupportedFor(int64_t edition, int64_t major, int64_t minor) {
  if (edition == kEnterpriseEdition) return major >= kFirstCompressingMajor;
  if (edition == kStandardEdition)
    return major > kFirstCompressingMajor || minor >= kFirstStandardCompressingMinor;
  return false;
}

ComSql::ComSql(SqlConnection& connection, ProcessValues& values, const Settings& settings,
               StatementTimeLimit statement_limit)
    : connection_(connection),
      values_(values),
      settings_(settings),
      statement_limit_(statement_limit) {}

ComSql::ComSql(SqlConnection& connection, ProcessValues& values, const Settings& settings,
               EventLogger& logger, StatementTimeLimit statement_limit)
    : ComSql(connection, values, settings, statement_limit) {
  logger_ = &logger;
}

bool ComSql::Connected() const { return connection_.Connected(); }

bool ComSql::ConnectDatabase() {
  if (connection_.Connected()) return true;
  last_params_ = SqlConnectParams{settings_.OdbcDriver, settings_.DbHost, values_.CurrentDatabase,
                                  settings_.DbUser, settings_.DbPassword};
  try {
    Open();
    const int64_t major =
        OpenQuery(
            "select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 4) AS "
            "INT) ")
            .FirstInt();
    const int64_t minor =
        OpenQuery(
            "select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 3) AS "
            "INT) ")
            .FirstInt();
    const int64_t edition =
        OpenQuery("select CAST(SERVERPROPERTY('EngineEdition') AS INT) ").FirstInt();
    values_.CompressionSupported = CompressionSupportedFor(edition, major, minor);
    values_.LogSinkMode = LogSink::kDatabaseFirst;
    return true;
  } catch (const std::exception& e) {
    // A connection that opened stays open; the next ConnectDatabase takes it as it is.
    values_.CompressionSupported = false;
    values_.LogSinkMode = LogSink::kFileOnly;
    // The driver's reason goes to the journal only: an administrator must tell a wrong password
    // from a dead server, while the log keeps the event text readers expect. The connection
    // never puts the password in its messages.
    if (logger_ != nullptr) logger_->LogEventWithDetail("", "Database 접속실패!!!", e.what());
    return false;
  }
}

void ComSql::DisconnectDatabase() { connection_.Close(); }

void ComSql::Open() {
  SqlConnectParams params = last_params_;
  if (browser_ != nullptr) params.HostName = browser_->ServerName(params.HostName);
  connection_.Open(params);
  ++open_count_;
}

void ComSql::EnsureOpen() {
  if (connection_.Connected()) return;
  Open();
}

SqlResult ComSql::Query(const std::string& sql, StatementTimeLimit limit) {
  EnsureOpen();
  return connection_.Query(sql, limit);
}

int64_t ComSql::Exec(const std::string& sql, StatementTimeLimit limit, std::string* reason,
                     const SqlMessageHandler& on_message) {
  try {
    EnsureOpen();
    return on_message ? connection_.ExecuteReporting(sql, limit, on_message)
                      : connection_.Execute(sql, limit);
  } catch (const std::exception& e) {
    if (reason != nullptr) {
      *reason = e.what();
    } else if (logger_ != nullptr) {
      logger_->JournalLine("statement failed: " + sql + " (" + e.what() + ")");
    }
    return -1;
  }
}

SqlResult ComSql::OpenQuery(const std::string& sql) { return Query(sql, statement_limit_); }

int64_t ComSql::ExecSql(const std::string& sql, std::string* reason) {
  return Exec(sql, statement_limit_, reason);
}

SqlResult ComSql::OpenQueryWithoutTimeLimit(const std::string& sql) {
  return Query(sql, StatementTimeLimit::zero());
}

int64_t ComSql::ExecSqlWithoutTimeLimit(const std::string& sql, std::string* reason) {
  return Exec(sql, StatementTimeLimit::zero(), reason);
}

int64_t ComSql::ExecSqlReporting(const std::string& sql, const SqlMessageHandler& on_message,
                                 std::string* reason) {
  return Exec(sql, StatementTimeLimit::zero(), reason, on_message);
}

void ComSql::RestoreCurrentDatabase(const std::string& kept) {
  if (kept != values_.CurrentDatabase) ExecSql("use " + BracketName(values_.CurrentDatabase));
}

bool ComSql::TableExists(const std::string& table) {
  const std::string current = OpenQuery("select DB_NAME()").FirstText();
  const bool exists = OpenQuery("select Count(*) from sysobjects where id = object_id(" +
                                SqlLiteral(table) + ") and type = 'U'")
                          .FirstInt() > 0;
  RestoreCurrentDatabase(current);
  return exists;
}

bool ComSql::ColumnExists(const std::string& table, const std::string& column) {
  const std::string current = OpenQuery("select DB_NAME()").FirstText();
  const bool exists =
      OpenQuery(
          "select count(*) from sysobjects a join syscolumns b on  a.id = b.id and b.name  = " +
          SqlLiteral(column) + "where a.name  = " + SqlLiteral(table) + "  and a.xtype = 'U' ")
          .FirstInt() > 0;
  RestoreCurrentDatabase(current);
  return exists;
}

std::string ComSql::DetectServerYear() {
  return ServerYearFromBanner(OpenQuery("Select @@VERSION").FirstText());
}

}  // namespace ardenkeep

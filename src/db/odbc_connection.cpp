#include "db/odbc_connection.h"

#ifdef _WIN32
// Windows' ODBC headers build on the types declared there.
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "db/utf16.h"

namespace ardenkeep {
namespace {

// Overwrites a text that held the password. Through a volatile pointer, so the writes are not
// dropped as dead stores to memory about to be freed.
template <typename Text>
void Wipe(Text& text) {
  volatile auto* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
}

// Long enough for a loaded server to answer a login, short enough that a start against a dead
// host does not hang. Statements get the time limit their caller gives.
constexpr SQLULEN kLoginTimeoutSeconds = 15;

// SQL Server's port when a name gives none. The FreeTDS driver finds no port by itself once the
// protocol version is fixed, so the connection string always names one.
constexpr const char* kDefaultPort = "1433";

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide calls are UTF-16");

SQLWCHAR* Wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

std::string Narrow(const SQLWCHAR* text, size_t length) {
  return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text), length));
}

struct DiagRecord {
  std::string state;
  SqlMessage message;
};

// Every diagnostic record of a handle's last call.
std::vector<DiagRecord> DiagRecords(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<DiagRecord> records;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, state, &native, message,
                                      std::size(message), &length)))
      break;
    const size_t shown = std::min<size_t>(length, std::size(message) - 1);
    records.push_back({Narrow(state, 5), {native, Narrow(message, shown)}});
  }
  return records;
}

// Every diagnostic record of a handle as "[SQLSTATE] (native) message", joined.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  for (const DiagRecord& record : DiagRecords(type, handle)) {
    if (!text.empty()) text += "; ";
    text += "[" + record.state + "] (" + std::to_string(record.message.number) + ") " +
            record.message.text;
  }
  return text.empty() ? "unknown ODBC failure" : text;
}

// A message as the server wrote it: ODBC puts the driver's and the data source's names in
// front of it ("[FreeTDS][SQL Server]50 percent processed.").
std::string WithoutComponentTags(std::string text) {
  size_t start = 0;
  while (start < text.size() && text[start] == '[') {
    const size_t end = text.find(']', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text.substr(start);
}

std::string Redacted(std::string message, const std::string& secret) {
  if (secret.empty()) return message;
  for (size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
    message.replace(at, secret.size(), "***");
  return message;
}

}  // namespace

bool IsLocalServerAlias(const std::string& host) {
  return host == "." || EqualsIgnoreAsciiCase(host, "(local)") ||
         EqualsIgnoreAsciiCase(host, "localhost");
}

std::string OdbcServerName(const std::string& host) {
  // The SQL Server drivers understand the port form and the instance form (whose port they ask
  // of the SQL Server Browser on UDP 1434) inside SERVER; a bare machine gets the default port.
  // The machine part is translated: the drivers on this platform know no "(local)", and FreeTDS
  // would try a Unix name lookup for ".".
  const size_t split = host.find_first_of("\\,");
  const std::string machine = host.substr(0, split);
  const std::string rest =
      split == std::string::npos ? std::string(",") + kDefaultPort : host.substr(split);
  return (IsLocalServerAlias(machine) ? "127.0.0.1" : machine) + rest;
}

std::string OdbcPair(const std::string& key, const std::string& value) {
  const bool edge_blank = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  const bool special = value.find_first_of(";{}") != std::string::npos || edge_blank;
  if (!special) return key + "=" + value;
  // Braces keep ";" and "{" inside the value. A "}" is where the drivers disagree: the ODBC rule
  // doubles it inside braces, while the FreeTDS driver ends a braced value at the first "};" and
  // takes "}}" literally. A "}" is therefore only passed where no braces are needed.
  if (value.find('}') == std::string::npos) return key + "={" + value + "}";
  if (value.find(';') == std::string::npos && value.front() != '{' && !edge_blank)
    return key + "=" + value;
  throw ArdenkeepError("The " + key +
                       " setting cannot be passed to the ODBC driver: it holds a \"}\" together "
                       "with \";\", a leading \"{\" or an outer blank");
}

namespace {

std::string OptionPairs(const OdbcOptions& options) {
  std::string pairs;
  for (const auto& [key, value] : options) pairs += ";" + OdbcPair(key, value);
  return pairs;
}

}  // namespace

std::string OdbcConnectionString(const SqlConnectParams& params, const OdbcOptions& options) {
  // The driver name always goes between braces: names like "ODBC Driver 18 for SQL Server"
  // hold blanks, and the driver manager expects the braced form.
  if (params.Driver.find('}') != std::string::npos)
    throw ArdenkeepError("The ODBC driver name cannot hold \"}\"");
  return "DRIVER={" + params.Driver + "};" + OdbcPair("SERVER", OdbcServerName(params.HostName)) +
         ";" + OdbcPair("DATABASE", params.Database) + ";" + OdbcPair("UID", params.User_Name) +
         ";" + OdbcPair("PWD", params.Password) + ";TDS_Version=7.4;ClientCharset=UTF-8" +
         OptionPairs(options);
}

struct OdbcConnection::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
};

namespace {

// One statement handle for the length of one statement; its results are read or discarded
// before it goes, so the connection is free for the next statement.
class Statement {
 public:
  // The driver cancels the statement once `limit` has passed (zero: never) and it fails with
  // SQLSTATE HYT00.
  Statement(SQLHDBC dbc, StatementTimeLimit limit) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_)))
      throw ArdenkeepError("ODBC: " + Diagnostics(SQL_HANDLE_DBC, dbc));
    if (limit > StatementTimeLimit::zero() &&
        !SQL_SUCCEEDED(
            SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(limit.count())), 0))) {
      const std::string message = Diagnostics(SQL_HANDLE_STMT, stmt_);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
      throw ArdenkeepError(message);
    }
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT handle() const { return stmt_; }

  // Raises with the statement's diagnostics unless `rc` is a success or "no data".
  SQLRETURN Check(SQLRETURN rc) {
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return rc;
    throw ArdenkeepError(Diagnostics(SQL_HANDLE_STMT, stmt_));
  }

  SQLRETURN ExecDirect(const std::string& sql) {
    std::u16string wide = Utf8ToUtf16(sql);
    return Check(SQLExecDirectW(stmt_, Wide(wide), static_cast<SQLINTEGER>(wide.size())));
  }

  // Later results of a batch may carry the error (a BACKUP that fails halfway reports it
  // after its progress messages), so every result is walked to the end.
  void DrainResults() {
    while (Check(SQLMoreResults(stmt_)) != SQL_NO_DATA) {
    }
  }

  std::optional<std::string> ColumnText(SQLUSMALLINT column) {
    std::u16string text;
    char16_t buffer[2048];
    for (;;) {
      SQLLEN indicator = 0;  // in bytes
      const SQLRETURN rc =
          Check(SQLGetData(stmt_, column, SQL_C_WCHAR, buffer, sizeof(buffer), &indicator));
      if (rc == SQL_NO_DATA) break;
      if (indicator == SQL_NULL_DATA) return std::nullopt;
      // A long value comes in pieces; every piece but the last fills the buffer, less the
      // terminating zero the driver writes.
      const bool more =
          rc == SQL_SUCCESS_WITH_INFO &&
          (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(buffer)));
      text.append(buffer,
                  more ? std::size(buffer) - 1 : static_cast<size_t>(indicator) / sizeof(char16_t));
      if (!more) break;
    }
    return Utf16ToUtf8(text);
  }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

}  // namespace

OdbcConnection::OdbcConnection(OdbcOptions options)
    : handles_(std::make_unique<Handles>()), options_(std::move(options)) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles_->env)))
    throw ArdenkeepError("ODBC: cannot allocate an environment");
  SQLSetEnvAttr(handles_->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                0);
}

OdbcConnection::~OdbcConnection() {
  Close();
  SQLFreeHandle(SQL_HANDLE_ENV, handles_->env);
}

void OdbcConnection::Open(const SqlConnectParams& params) {
  Close();
  std::string connection_string = OdbcConnectionString(params, options_);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, handles_->env, &dbc)))
    throw ArdenkeepError("ODBC: " + Diagnostics(SQL_HANDLE_ENV, handles_->env));
  // The diagnostics are read before the handle goes, and some drivers echo connection-string
  // pieces in them.
  const auto fail = [&](const std::string& what, bool connected) {
    const std::string message =
        what + ": " + Redacted(Diagnostics(SQL_HANDLE_DBC, dbc), params.Password);
    if (connected) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return ArdenkeepError(message);
  };
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds),
                    0);
  // Backups cannot run inside a transaction, and nothing the service does needs one.
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  // The driver reads a narrow connection string as ISO 8859-1 whatever ClientCharset says (that
  // applies only once connected), so a Korean password or database name would arrive garbled.
  std::u16string wide = Utf8ToUtf16(connection_string);
  const SQLRETURN rc =
      SQLDriverConnectW(dbc, nullptr, Wide(wide), static_cast<SQLSMALLINT>(wide.size()), nullptr, 0,
                        nullptr, SQL_DRIVER_NOPROMPT);
  // The driver keeps what it needs; these copies of the password go before anything else can
  // fail, rather than stay in freed heap for a core or a debugger to find.
  Wipe(connection_string);
  Wipe(wide);
  if (!SQL_SUCCEEDED(rc)) throw fail("Cannot connect to SQL Server", false);
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                                       reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0)))
    throw fail("Cannot set read committed", true);
  handles_->dbc = dbc;
}

void OdbcConnection::Close() {
  if (handles_->dbc == SQL_NULL_HDBC) return;
  SQLDisconnect(handles_->dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, handles_->dbc);
  handles_->dbc = SQL_NULL_HDBC;
}

bool OdbcConnection::Connected() const { return handles_->dbc != SQL_NULL_HDBC; }

namespace {

bool Dead(SQLHDBC dbc) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

// Runs `body` on a fresh statement. A connection the failure left dead is closed before the
// error travels on, so the next statement opens a new one instead of failing the same way.
template <typename Body>
auto RunStatement(OdbcConnection& connection, SQLHDBC dbc, StatementTimeLimit limit, Body body) {
  if (dbc == SQL_NULL_HDBC) throw ArdenkeepError("Connection is closed");
  try {
    Statement statement(dbc, limit);
    return body(statement);
  } catch (const ArdenkeepError&) {
    if (Dead(dbc)) connection.Close();
    throw;
  }
}

}  // namespace

SqlResult OdbcConnection::Query(const std::string& sql, StatementTimeLimit limit) {
  return RunStatement(*this, handles_->dbc, limit, [&](Statement& statement) {
    SQLHSTMT stmt = statement.handle();
    SQLRETURN rc = statement.ExecDirect(sql);
    // Row counts of leading statements in a batch come first; the result set is the first
    // result that has columns.
    SQLSMALLINT columns = 0;
    for (;;) {
      if (rc != SQL_NO_DATA) statement.Check(SQLNumResultCols(stmt, &columns));
      if (columns > 0) break;
      rc = statement.Check(SQLMoreResults(stmt));
      if (rc == SQL_NO_DATA) throw ArdenkeepError("The statement returned no result set");
    }
    SqlResult result;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      SQLWCHAR name[256] = {};
      SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      statement.Check(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), name, std::size(name),
                                      &name_length, &type, &size, &digits, &nullable));
      result.columns.push_back(
          Narrow(name, std::min<size_t>(static_cast<size_t>(name_length), std::size(name) - 1)));
    }
    while (statement.Check(SQLFetch(stmt)) != SQL_NO_DATA) {
      auto& row = result.rows.emplace_back();
      for (SQLSMALLINT c = 1; c <= columns; ++c)
        row.push_back(statement.ColumnText(static_cast<SQLUSMALLINT>(c)));
    }
    statement.DrainResults();
    return result;
  });
}

int64_t OdbcConnection::Execute(const std::string& sql, StatementTimeLimit limit) {
  return ExecuteReporting(sql, limit, nullptr);
}

int64_t OdbcConnection::ExecuteReporting(const std::string& sql, StatementTimeLimit limit,
                                         const SqlMessageHandler& on_message) {
  return RunStatement(*this, handles_->dbc, limit, [&](Statement& statement) {
    const auto report = [&](SQLRETURN rc) {
      if (rc == SQL_SUCCESS_WITH_INFO && on_message)
        for (DiagRecord& record : DiagRecords(SQL_HANDLE_STMT, statement.handle())) {
          record.message.text = WithoutComponentTags(std::move(record.message.text));
          on_message(record.message);
        }
      return rc;
    };
    const SQLRETURN rc = report(statement.ExecDirect(sql));
    SQLLEN count = 0;
    if (rc != SQL_NO_DATA) statement.Check(SQLRowCount(statement.handle(), &count));
    // Later results of a batch may carry the error, so every result is walked to the end.
    while (report(statement.Check(SQLMoreResults(statement.handle()))) != SQL_NO_DATA) {
    }
    return count < 0 ? int64_t{0} : static_cast<int64_t>(count);
  });
}

}  // namespace ardenkeep

#pragma once

// A minimal ODBC client (unixODBC driver manager, UTF-8 narrow calls) for tests that talk to
// the stand-in through the real FreeTDS driver. Not for production code; named apart from the
// product's OdbcConnection and SqlResult so a test that uses both reads unambiguously.

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace ardenkeep::standin {

struct SqlDiag {
  std::string sqlstate;
  int native = 0;
  std::string message;
};

struct HarnessResultSet {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;  // std::nullopt is NULL
  long long row_count = -1;                                   // SQLRowCount
};

struct HarnessResult {
  SQLRETURN rc = SQL_ERROR;  // of SQLExecDirect
  bool ok = false;           // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA
  // The first result: its columns and rows (empty for DML), SQLRowCount.
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  long long row_count = -1;
  std::vector<HarnessResultSet> results;  // every result (SQLMoreResults), the first included
  std::vector<SqlDiag> diags;             // of every step, in order

  int native_error() const { return diags.empty() ? 0 : diags.front().native; }
  bool HasNative(int native) const;
  // The first row's first column (nullopt when no row or NULL).
  std::optional<std::string> Scalar() const;
};

class HarnessOdbcClient {
 public:
  HarnessOdbcClient();
  ~HarnessOdbcClient();
  HarnessOdbcClient(const HarnessOdbcClient&) = delete;
  HarnessOdbcClient& operator=(const HarnessOdbcClient&) = delete;

  // SQLDriverConnect; false with the driver's diagnostics in diags.
  bool Connect(const std::string& connection_string, std::vector<SqlDiag>* diags = nullptr);
  void Disconnect();
  bool connected() const { return connected_; }

  // SQLExecDirect, then every row of every result.
  HarnessResult Execute(const std::string& sql);

  // Raw handles for tests that drive ODBC themselves (cancel, partial reads).
  SQLHDBC handle() const { return dbc_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

// Diagnostics of a handle (SQLGetDiagRec until SQL_NO_DATA).
std::vector<SqlDiag> Diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=<port>;DATABASE=<db>;UID=..;PWD=..;TDS_Version=7.4;
// ClientCharset=UTF-8
std::string StandinConnectionString(int port, const std::string& database,
                                    const std::string& user = "sa",
                                    const std::string& password = "standin");

}  // namespace ardenkeep::standin

#include "testing/sqlserver-standin/odbc_client.h"

namespace ardenkeep::standin {

bool HarnessResult::HasNative(int native) const {
  for (const auto& d : diags)
    if (d.native == native) return true;
  return false;
}

std::optional<std::string> HarnessResult::Scalar() const {
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  return rows.front().front();
}

std::vector<SqlDiag> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<SqlDiag> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {0};
    SQLSMALLINT len = 0;
    const SQLRETURN rc =
        SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    out.push_back(SqlDiag{reinterpret_cast<char*>(state), static_cast<int>(native),
                          reinterpret_cast<char*>(message)});
  }
  return out;
}

std::string StandinConnectionString(int port, const std::string& database, const std::string& user,
                                    const std::string& password) {
  return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(port) +
         ";DATABASE=" + database + ";UID=" + user + ";PWD=" + password +
         ";TDS_Version=7.4;ClientCharset=UTF-8";
}

HarnessOdbcClient::HarnessOdbcClient() {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
}

HarnessOdbcClient::~HarnessOdbcClient() {
  Disconnect();
  if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

bool HarnessOdbcClient::Connect(const std::string& connection_string, std::vector<SqlDiag>* diags) {
  Disconnect();
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  SQLCHAR out[1024];
  SQLSMALLINT out_len = 0;
  const SQLRETURN rc = SQLDriverConnect(
      dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())),
      SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
  if (diags) *diags = Diagnostics(SQL_HANDLE_DBC, dbc_);
  connected_ = SQL_SUCCEEDED(rc);
  return connected_;
}

void HarnessOdbcClient::Disconnect() {
  if (connected_) SQLDisconnect(dbc_);
  connected_ = false;
}

namespace {

// Reads the current result; every diagnostic met on the way goes to diags.
void ReadResult(SQLHSTMT stmt, HarnessResultSet& set, std::vector<SqlDiag>& diags) {
  const auto check = [&](SQLRETURN rc) {
    // FreeTDS keeps a message that arrived with the end of the rows on SQL_NO_DATA.
    if (rc != SQL_SUCCESS)
      for (auto& d : Diagnostics(SQL_HANDLE_STMT, stmt)) diags.push_back(d);
    return rc;
  };
  SQLLEN count = -1;
  if (SQL_SUCCEEDED(SQLRowCount(stmt, &count))) set.row_count = count;
  SQLSMALLINT ncols = 0;
  SQLNumResultCols(stmt, &ncols);
  for (SQLSMALLINT c = 1; c <= ncols; ++c) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, c, name, sizeof name, &name_len, &type, &size, &digits, &nullable);
    set.columns.emplace_back(reinterpret_cast<char*>(name));
  }
  if (ncols == 0) return;
  while (SQL_SUCCEEDED(check(SQLFetch(stmt)))) {
    std::vector<std::optional<std::string>> row;
    for (SQLSMALLINT c = 1; c <= ncols; ++c) {
      std::string value;
      bool null = false;
      for (;;) {
        char buf[4096];
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (rc != SQL_SUCCESS_WITH_INFO) check(rc);  // (with info: the value continues)
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) break;
        if (ind == SQL_NULL_DATA) {
          null = true;
          break;
        }
        const size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))
                               ? sizeof buf - 1
                               : static_cast<size_t>(ind);
        value.append(buf, got);
        if (rc == SQL_SUCCESS) break;
      }
      if (null) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(value);
      }
    }
    set.rows.push_back(std::move(row));
  }
}

}  // namespace

HarnessResult HarnessOdbcClient::Execute(const std::string& sql) {
  HarnessResult result;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
    result.diags = Diagnostics(SQL_HANDLE_DBC, dbc_);
    return result;
  }
  result.rc =
      SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  result.ok = SQL_SUCCEEDED(result.rc) || result.rc == SQL_NO_DATA;
  const auto collect = [&] {
    for (auto& d : Diagnostics(SQL_HANDLE_STMT, stmt)) result.diags.push_back(d);
  };
  collect();
  if (SQL_SUCCEEDED(result.rc) || result.rc == SQL_NO_DATA) {
    for (;;) {
      HarnessResultSet set;
      ReadResult(stmt, set, result.diags);
      result.results.push_back(std::move(set));
      const SQLRETURN more = SQLMoreResults(stmt);
      collect();
      if (more == SQL_ERROR) result.ok = false;
      if (!SQL_SUCCEEDED(more)) break;
    }
  }
  if (!result.results.empty()) {
    result.columns = result.results.front().columns;
    result.rows = result.results.front().rows;
    result.row_count = result.results.front().row_count;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return result;
}

}  // namespace ardenkeep::standin

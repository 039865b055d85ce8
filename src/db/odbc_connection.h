#pragma once

#include <memory>
#include <string>

#include "db/odbc_options.h"
#include "db/sql_connection.h"

namespace ardenkeep {

// The SQL Server client through the ODBC driver manager. The driver is chosen by name (the
// FreeTDS driver unless the administrator names another SQL Server driver), so switching
// drivers needs no rebuild. The connection runs in autocommit with read committed, never
// prompts for a login, and speaks the wide (UTF-16) calls to the driver manager.
class OdbcConnection : public SqlConnection {
 public:
  // `options`: the administrator's further connection keywords, already read (ReadOdbcOptions).
  explicit OdbcConnection(OdbcOptions options = {});
  ~OdbcConnection() override;
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  void Open(const SqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override;
  SqlResult Query(const std::string& sql, StatementTimeLimit limit) override;
  int64_t Execute(const std::string& sql, StatementTimeLimit limit) override;
  int64_t ExecuteReporting(const std::string& sql, StatementTimeLimit limit,
                           const SqlMessageHandler& on_message) override;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  OdbcOptions options_;
};

// "(Local)", "(local)", "." and "localhost": names of this machine that the drivers here do not
// know as such.
bool IsLocalServerAlias(const std::string& host);

// The SERVER value for a host setting: "(Local)", "(local)", "." and "localhost" stand for this
// machine; "host\instance" and "host,port" keep their instance or port; a name without either
// gets SQL Server's default port, ",1433".
std::string OdbcServerName(const std::string& host);

// One "KEY=value" pair of a connection string, braced where the value holds ";", "{" or outer
// blanks, so no value can add a key of its own. Raises ArdenkeepError (naming the key, never the
// value) for a value no SQL Server driver would read back unchanged.
std::string OdbcPair(const std::string& key, const std::string& value);

// The whole DSN-less connection string for a real connect. It holds the password: it must never
// reach a log line or an error message. Raises as OdbcPair does.
// `options` come last, each value braced like the service's own.
std::string OdbcConnectionString(const SqlConnectParams& params, const OdbcOptions& options = {});

}  // namespace ardenkeep

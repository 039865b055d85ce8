#pragma once

#include <string>

namespace ardenkeep {

// FreeTDS's own db-lib, kept in a translation unit of its own because its header and the ODBC
// headers both define RETCODE.
class DbLibSession {
 public:
  DbLibSession();  // dbinit, with quiet error and message handlers
  ~DbLibSession();
  DbLibSession(const DbLibSession&) = delete;
  DbLibSession& operator=(const DbLibSession&) = delete;

  // Login to `server` ("host:port") with TDS 7.4 and UTF-8, the three capability queries,
  // close. False when the login fails; raises std::runtime_error when a query fails.
  bool ConnectDatabase(const std::string& server, const std::string& user,
                       const std::string& password, const std::string& database,
                       const char* const (&queries)[3]);
};

}  // namespace ardenkeep

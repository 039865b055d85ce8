#pragma once

#include <string>

#include "common/process_values.h"

namespace ardenkeep::fakes {

// The connection values a test's ComSql logs in with: user "sa" on database StockHollow. Unit
// tests over ScriptedSql keep the defaults; tests against the SQL stand-in pass its address
// and its password.
inline void SetTestConnection(ProcessValues& values, const std::string& host = "127.0.0.1,1433",
                              const std::string& password = "secret",
                              const std::string& database = "StockHollow") {
  values.DbHost = host;
  values.DbUser = "sa";
  values.DbPassword = password;
  values.CurrentDatabase = database;
}

}  // namespace ardenkeep::fakes

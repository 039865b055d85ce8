#pragma once

#include <string>
#include <utility>

#include "common/process_values.h"
#include "common/settings_value.h"

namespace ardenkeep::fakes {

// Settings that log in through the FreeTDS driver and hold nothing else.
inline Settings TestSettings() {
  Settings settings;
  settings.OdbcDriver = "FreeTDS";
  return settings;
}

// Settings that hold the monitoring server's address and nothing else.
inline Settings MonitorOnly(MonitorSettings monitor) {
  Settings settings;
  settings.Monitor = std::move(monitor);
  return settings;
}

// The connection values a test's ComSql logs in with: user "sa" through the FreeTDS driver on
// database StockHollow. Unit tests over ScriptedSql keep the defaults; tests against the SQL
// stand-in pass its address and its password.
inline void SetTestConnection(Settings& settings, ProcessValues& values,
                              const std::string& host = "127.0.0.1,1433",
                              const std::string& password = "secret",
                              const std::string& database = "StockHollow") {
  settings.DbHost = host;
  settings.DbUser = "sa";
  settings.DbPassword = password;
  settings.OdbcDriver = "FreeTDS";
  values.CurrentDatabase = database;
}

}  // namespace ardenkeep::fakes

#pragma once

#include <string>

#include "common/process_values.h"
#include "common/service_state.h"
#include "monitor/monitor_settings.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The ODBC driver used when the settings name none.
inline constexpr const char* kDefaultOdbcDriver = "FreeTDS";

// Settings of this build that the service state does not hold.
struct LocalSettings {
  MonitorSettings Monitor;
  std::string OdbcDriver = kDefaultOdbcDriver;  // DBServer/OdbcDriver
};

// Resets the settings-backed state before a read.
void LoadDefaults(ServiceState& state, ProcessValues& values);

// Fills the state from the settings file: whatever is missing takes its default. A file that
// exists and cannot be read raises ArdenkeepError: taking defaults for it would run a service
// that knows none of its databases.
// `default_password` is the scrambled digit form of the password used when none is configured
// (empty: no default password).
void ReadSettings(SettingsFile& file, const std::string& default_password, ServiceState& state,
                  ProcessValues& values);

// The settings this build adds: monitoring hosts and port, ODBC driver.
LocalSettings ReadLocalSettings(const SettingsFile& file);

// Writes host, login, password, the six slots and DBPath back into section DBServer.
void WriteDBServerSection(SettingsFile& file, const ServiceState& state,
                          const ProcessValues& values);

// True when the slot's name takes part in KeyPart runs.
bool QualifiesForKeyPart(const std::string& database);

}  // namespace ardenkeep

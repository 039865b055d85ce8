#pragma once

#include <string>
#include <vector>

#include "common/process_values.h"
#include "common/service_state.h"
#include "settings/settings.h"

namespace ardenkeep {

// Every key an administrator can set, for `ardenkeep config`.
struct SettingInfo {
  std::string name;
  std::string section;
  std::string default_text;  // what applies when the file does not set it
  bool secret = false;       // never shown
  bool plain_value = false;  // stored unscrambled
};

const std::vector<SettingInfo>& SettingsCatalog();
// Looks the key up ignoring ASCII case; nullptr when unknown.
const SettingInfo* FindSetting(const std::string& name);

// The value the service runs with, as the settings read leaves it.
std::string EffectiveValue(const SettingInfo& info, const ServiceState& state,
                           const ProcessValues& values, const LocalSettings& local);

}  // namespace ardenkeep

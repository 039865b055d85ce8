#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/process_values.h"
#include "common/service_state.h"
#include "settings/settings.h"
#include "settings/settings_catalog.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The settings exactly as the service reads them at its start.
struct EffectiveSettings {
  ServiceState state;
  ProcessValues values;
  ExtraSettings extra;
};
// Raises ArdenkeepError when the settings file exists and cannot be read.
EffectiveSettings LoadEffectiveSettings(SettingsFile& file, const std::string& default_password);

// One setting as `config show` and `status` present it: the value in effect (the password
// masked) and whether the file sets it or its default applies.
struct SettingInEffect {
  const SettingInfo* info;
  std::string shown;
  bool from_file = false;    // the file holds a value (an empty one counts as not set)
  std::string default_text;  // the default in words
};
std::vector<SettingInEffect> SettingsInEffect(const SettingsFile& file, const EffectiveSettings& e);

// `ardenkeep config ...`: reads and writes the scrambled settings file so nobody has to scramble
// by hand. Each returns the process exit status; errors are one line on `err`.
int ConfigShow(SettingsFile& file, const std::string& default_password, std::ostream& out);
int ConfigGet(SettingsFile& file, const std::string& default_password, const std::string& key,
              std::ostream& out, std::ostream& err);
int ConfigSet(SettingsFile& file, const std::string& key, const std::string& value,
              std::ostream& out, std::ostream& err);

}  // namespace ardenkeep

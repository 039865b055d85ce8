#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/settings_value.h"
#include "settings/settings.h"
#include "settings/settings_catalog.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The settings exactly as the service reads them at its start, its home folder the file's.
// Raises ArdenkeepError when the settings file exists and cannot be read.
Settings LoadEffectiveSettings(const SettingsFile& file, const std::string& default_password);

// One setting as `config show` and `status` present it: the value in effect (the password
// masked) and whether the file sets it or its default applies.
struct SettingInEffect {
  const SettingInfo* info;
  std::string shown;
  bool from_file = false;    // the file holds a value (an empty one counts as not set)
  std::string default_text;  // the default in words
};
std::vector<SettingInEffect> SettingsInEffect(const SettingsFile& file, const Settings& e);

// `ardenkeep config ...`: reads and writes the scrambled settings file so nobody has to scramble
// by hand. Each returns the process exit status; errors are one line on `err`.
int ConfigShow(SettingsFile& file, const std::string& default_password, std::ostream& out);
int ConfigGet(SettingsFile& file, const std::string& default_password, const std::string& key,
              std::ostream& out, std::ostream& err);
// Where `config set` took the value from: a secret on the command line is seen by others.
enum class ValueFrom { kCommandLine, kStdin };
int ConfigSet(SettingsFile& file, const std::string& key, const std::string& value,
              std::ostream& out, std::ostream& err, ValueFrom from = ValueFrom::kStdin);

// One line of `in` without its line end ("\n" or "\r\n"), read no further than one byte past the
// longest value (SettingsFile::kMaxValueBytes), so a file piped in by mistake costs nothing and is
// refused for its length. False at the end of the input with nothing read.
bool ReadValueLine(std::istream& in, std::string& value);

}  // namespace ardenkeep

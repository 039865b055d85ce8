#pragma once

#include <iosfwd>
#include <string>

#include "settings/settings_file.h"

namespace ardenkeep {

// `ardenkeep config ...`: reads and writes the scrambled settings file so nobody has to scramble
// by hand. Each returns the process exit status; errors are one line on `err`.
int ConfigShow(SettingsFile& file, const std::string& default_password, std::ostream& out);
int ConfigGet(SettingsFile& file, const std::string& default_password, const std::string& key,
              std::ostream& out, std::ostream& err);
int ConfigSet(SettingsFile& file, const std::string& key, const std::string& value,
              std::ostream& out, std::ostream& err);

}  // namespace ardenkeep

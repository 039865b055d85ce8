#pragma once

#include <string>
#include <vector>

#include "common/settings_value.h"

namespace ardenkeep {

// Every key an administrator can set, with its section and the value that applies while the
// settings file does not set it. The one table of defaults: the settings read and
// `ardenkeep config` both take them from here.
struct SettingInfo {
  std::string name;
  std::string section;
  std::string default_value = {};  // applies while the file does not set it; empty: empty
  bool secret = false;             // never shown
  bool plain_value = false;        // stored unscrambled
  // A schedule entry's value in the built-in schedule, which applies while section Ardenkeep
  // holds no schedule entry; `default_value` applies once it holds one.
  std::string built_in = {};
  // How `config show` describes a default that is not one fixed value.
  std::string note = {};
  // Read again whenever it is needed rather than once at the start (the service's own day of
  // the last log-file deletion, the companion directive): what is stored is what applies.
  bool read_afresh = false;
};

const std::vector<SettingInfo>& SettingsCatalog();
// Looks the key up ignoring ASCII case; nullptr when unknown.
const SettingInfo* FindSetting(const std::string& name);
// The default of a key the program reads; empty for a key the catalog does not hold.
const std::string& DefaultValue(const std::string& name);
// Its value in the built-in schedule.
const std::string& BuiltInValue(const std::string& name);
// The value of key `info` that the service runs with, as the settings read left it in
// `settings`, in the file's form; empty for cfgType and the keys read afresh, which are shown as
// stored.
std::string ValueInEffect(const SettingInfo& info, const Settings& settings);

// The retention codes of setting Save, in the one table that both the retention pass and the
// settings check read.
// Days a backup file is kept for the retention code `save`; 0 means files are never deleted
// (code 0, or Save set empty). Any code but 0 to 5 keeps them kRetentionDaysOtherwise days.
inline constexpr int kRetentionDaysOtherwise = 90;
int RetentionDays(const std::string& save);
// The codes in words: "one digit: 0 never delete, 1 7 days, 2 14, ..., 6 to 9 90 days".
std::string RetentionCodesText();

}  // namespace ardenkeep

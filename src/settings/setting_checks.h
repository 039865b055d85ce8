#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The scheduler compares the schedule settings as text, so a value outside the forms it
// matches ("7:00", "1", "Fri", "3 ") does not fail: it silently never runs. These checks tell
// such values apart, for `config set` (before storing) and for the start (in the journal).

// What a value of setting `name` comes to.
struct SettingCheck {
  bool accepted = true;
  std::string value;    // what to store: an English weekday name becomes the Korean one
  std::string note;     // accepted: what the value does, when that is not what it says
  std::string problem;  // refused: why, with the form that works ("can never match: ...")
};

// Judges `value` for setting `name` of section Ardenkeep, spelled as the settings catalog spells
// it; a day is judged against the type stored in `file` (while the built-in schedule applies,
// against its type). Other settings are accepted as they
// are. An empty value is "not set" and always accepted.
SettingCheck CheckSettingValue(const SettingsFile& file, const std::string& name,
                               const std::string& value);

// One line per value stored in `file` that the schedule can never use as written, such as
// `setting FullTime = "7:00" can never match: ...`, and per kind of backup whose days or time
// are set without a type.
std::vector<std::string> UnusableSettings(const SettingsFile& file);

// When the backup folder in effect lies on a drive this machine does not have (the built-in
// D:\Data_Backup on a machine without D:), where every backup fails: the line that says so,
// "the drive D:\ of the backup folder ... does not exist on this machine: ...". Empty otherwise
// (and always on Linux, whose root exists).
std::string MissingBackupDrive(FileSystem& files, const std::string& backup_folder);

// The start's journal: each of those lines on `out`, prefixed "ardenkeep: " (nothing when `out`
// is null).
void ReportUnusableSettings(const SettingsFile& file, std::ostream* out);

}  // namespace ardenkeep

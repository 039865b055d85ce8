#pragma once

#include <cstdint>
#include <string>

#include "common/process_values.h"
#include "common/settings_value.h"
#include "settings/setting_checks.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The requested state of the companion: section Ardenkeep, entries CompanionUpdate ("1" sets
// UpdateFlag) and CompanionDirective (DirectiveCode). Read afresh at every tick, so a directive
// set with `ardenkeep config set` takes effect without a restart.
struct CompanionDirective {
  bool UpdateFlag = false;
  std::string DirectiveCode;
  bool Present = false;  // either entry is in the file (an empty value counts)
};

CompanionDirective ReadCompanionDirective(const SettingsFile& file);
// Removes both entries in one rewrite: a directive is carried out once. False when the file
// could not be rewritten.
bool ClearCompanionDirective(SettingsFile& file);

// The schedule entries of section Ardenkeep. While the section holds none of them, the built-in
// schedule applies, whatever else the section holds (BKPath, monitoring, TimerInt, KeyPart
// times, the service's own ArdenkeepPgmLog).
inline constexpr const char* kScheduleSettings[] = {
    "FullType", "FullDay1", "FullDay2", "FullDay3", "FullTime", "IncType",  "IncBDay1",
    "IncBDay2", "IncBDay3", "IncBDay4", "IncBDay5", "IncBDay6", "IncBTime", "Save"};

// The folder in the backup folder that RestoreTestPath names unless it is set.
inline constexpr const char* kRestoreTestFolder = "restore-test";

// True when section Ardenkeep holds at least one schedule entry (an empty value counts).
bool HoldsScheduleEntry(const SettingsFile& file);

// The backup folder of the built-in schedule, created on first use like any backup folder:
// "D:\Data_Backup" on Windows; on Linux "backup" in the home folder `exe_dir` (which ends in a
// separator). This is the one place a build for another platform gives its own default.
std::string DefaultBackupFolder(const std::string& exe_dir);

// Every default below is the settings catalog's (settings_catalog.h).

// The settings in effect: whatever is missing or unusable takes its default. A file that
// exists and cannot be read raises ArdenkeepError: taking defaults for it would run a service
// that knows none of its databases.
// Slot names, BKPath and DBPath are taken without outer blanks and control characters (slot
// names as the DBServer rewrite stores them), so every comparison, file name and statement sees
// the same name. A relative BKPath or DBPath is the home folder's, `exe_dir` (which ends in a
// separator); the built-in backup folder lives there too.
// `default_password` is the scrambled digit form of the password used when none is configured
// (empty: no default password).
Settings ReadSettings(const SettingsFile& file, const std::string& default_password,
                      const std::string& exe_dir);

// Where the event log writes until the start's connect decides (ProcessValues::LogSinkMode): it
// follows the plain presence of section Ardenkeep.
LogSink InitialLogSinkMode(const SettingsFile& file);

// Rewrites the values of an older form that the read takes in their present form (a KeyWeek of
// Sunday is stored as Tuesday), so the file says what the service does. Only the service's start
// calls it: every other read leaves the file as it is.
void MigrateOldForms(SettingsFile& file);

// Writes host, login, password, the six slots and DBPath back into section DBServer.
void WriteDBServerSection(SettingsFile& file, const Settings& settings);

// True when the slot's name takes part in KeyPart runs.
bool QualifiesForKeyPart(const std::string& database);

}  // namespace ardenkeep

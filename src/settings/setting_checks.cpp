#include "settings/setting_checks.h"

#include <cstdio>
#include <ostream>

#include "common/paths.h"
#include "common/text.h"
#include "db/odbc_options.h"
#include "monitor/host_names.h"
#include "settings/settings.h"
#include "settings/settings_catalog.h"

namespace ardenkeep {
namespace {

constexpr const char* kArdenkeep = SettingsFile::kArdenkeep;

constexpr const char* kTypeForm =
    "the type is 1 (days of the month), 2 (days of the week), 3 (every day), or empty for none";
constexpr const char* kTimeForm =
    "a time is hh:mm with a two-digit hour, 00:00 to 23:59 (07:00, not 7:00)";
constexpr const char* kMonthDayForm = "with type 1 a day is two digits, 01 to 31 (05, not 5)";
constexpr const char* kWeekdayForm =
    "with type 2 a day is a weekday name: 일 월 화 수 목 금 토 (or Sun ... Sat)";
constexpr const char* kAnyDayForm =
    "a day is two digits, 01 to 31 (type 1), or a weekday name: 일 월 화 수 목 금 토 (type 2)";
constexpr const char* kKeyWeekForm =
    "KeyWeek is a weekday name: 월 화 수 목 금 토 (or Mon ... Sat)";
constexpr const char* kRestoreTestDayForm =
    "RestoreTestDay is a weekday name: 일 월 화 수 목 금 토 (or Sun ... Sat)";
constexpr const char* kSwitchForm = "is neither 0 nor 1, so ";
#ifdef _WIN32
constexpr const char* kFolderExample = "D:\\Backup";
#else
constexpr const char* kFolderExample = "/srv/backup";
#endif
constexpr const char* kServerNameForm =
    "the forms are host, host,port (sql01,1433), host\\instance (sql01\\SQLEXPRESS) and "
    "(Local); further connection keywords go in OdbcOptions";
constexpr const char* kHostForm =
    "a host name or address, for HTTP also host:port (mon.example:8080), without http:// or a "
    "path";
constexpr const char* kSystemDatabases[] = {"master", "model", "msdb", "tempdb"};
// The timer counts milliseconds in 32 bits.
constexpr int32_t kMaxTimerInt = 2147483;

// The scheduler's weekday names are the Korean ones; the English ones are only accepted from an
// administrator and stored translated.
struct Weekday {
  const char* korean;
  const char* short_name;
  const char* long_name;
};
constexpr Weekday kWeekdays[] = {{"일", "Sun", "Sunday"},   {"월", "Mon", "Monday"},
                                 {"화", "Tue", "Tuesday"},  {"수", "Wed", "Wednesday"},
                                 {"목", "Thu", "Thursday"}, {"금", "Fri", "Friday"},
                                 {"토", "Sat", "Saturday"}};

bool IsKoreanWeekday(const std::string& value) {
  for (const auto& day : kWeekdays)
    if (value == day.korean) return true;
  return false;
}

// The Korean name of an English weekday name (any case); empty for anything else.
std::string KoreanForEnglish(const std::string& value) {
  for (const auto& day : kWeekdays)
    if (EqualsIgnoreAsciiCase(value, day.short_name) || EqualsIgnoreAsciiCase(value, day.long_name))
      return day.korean;
  return {};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsMonthDay(const std::string& value) {
  if (value.size() != 2 || !IsDigit(value[0]) || !IsDigit(value[1])) return false;
  const int day = (value[0] - '0') * 10 + (value[1] - '0');
  return day >= 1 && day <= 31;
}

// The now-time the scheduler compares with is "hh:mm" from 00:00 to 23:59, byte by byte: a job
// runs from the first minute whose text is not below the setting. Empty when there is none.
std::string FirstMinuteReached(const std::string& value) {
  for (int minute = 0; minute < 24 * 60; ++minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
    if (text >= value) return text;
  }
  return {};
}

std::string TimeProblem(const std::string& value) {
  const bool shaped = value.size() == 5 && IsDigit(value[0]) && IsDigit(value[1]) &&
                      value[2] == ':' && IsDigit(value[3]) && IsDigit(value[4]);
  const std::string reached = FirstMinuteReached(value);
  if (reached.empty()) return std::string("can never match: ") + kTimeForm;
  // "12:60" is reached (at 13:00) but is no time of day anybody means.
  if (shaped && value[3] > '5') return std::string("is not a time of day: ") + kTimeForm;
  // "1:00" is reached at 20:00, by the text comparison: a backup at the wrong time.
  if (!shaped)
    return "is not hh:mm, so it runs from " + reached + " (compared as text): " + kTimeForm;
  return {};
}

// The forms of setting Name: (Local), host, host,port, host\instance[,port]. A ";" or "=" would be
// a connection keyword of its own, a blank or brace no host has.
bool IsServerNamePart(const std::string& part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (static_cast<unsigned char>(c) <= 32 || c == 127 || c == ';' || c == '=' || c == '{' ||
        c == '}' || c == ',' || c == '\\' || c == '/' || c == '\'' || c == '"')
      return false;
  }
  return true;
}

bool IsServerName(const std::string& value) {
  const size_t split = value.find_first_of("\\,");
  if (split == std::string::npos) return IsServerNamePart(value);
  const std::string rest = value.substr(split + 1);
  if (!IsServerNamePart(value.substr(0, split))) return false;
  if (value[split] == ',') return IsPortNumber(rest);
  // host\instance,port: the port given saves the SQL Server Browser's answer.
  const size_t comma = rest.find(',');
  return IsServerNamePart(rest.substr(0, comma)) &&
         (comma == std::string::npos || IsPortNumber(rest.substr(comma + 1)));
}

bool IsSystemDatabase(const std::string& value) {
  const std::string name = TrimControls(value);
  for (const char* system : kSystemDatabases)
    if (EqualsIgnoreAsciiCase(name, system)) return true;
  return false;
}

// The base64 text of 32 bytes: 43 symbols and one "=". Whether it is a usable key is the
// download's check.
bool IsPublicKeyText(const std::string& value) {
  if (value.size() != 44 || value.back() != '=') return false;
  for (size_t i = 0; i + 1 < value.size(); ++i) {
    const char c = value[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '/'))
      return false;
  }
  return true;
}

std::string DayProblem(const std::string& type, const std::string& day) {
  if (type == "1") return IsMonthDay(day) ? "" : std::string("can never match: ") + kMonthDayForm;
  if (type == "2")
    return IsKoreanWeekday(day) ? "" : std::string("can never match: ") + kWeekdayForm;
  if (type == "3") return {};  // every day: the days are not looked at
  // No usable type yet: the day must at least have one of the two forms.
  return (IsMonthDay(day) || IsKoreanWeekday(day)) ? ""
                                                   : std::string("can never match: ") + kAnyDayForm;
}

bool IsType(const std::string& value) { return value == "1" || value == "2" || value == "3"; }

// The type setting a day setting belongs to; empty for a setting that is no day.
std::string TypeOfDay(const std::string& name) {
  if (name.starts_with("FullDay")) return "FullType";
  if (name.starts_with("IncBDay")) return "IncType";
  return {};
}

std::string Stored(const SettingsFile& file, const std::string& name) {
  const SettingInfo* info = FindSetting(name);
  return file.Read(info ? info->section : kArdenkeep, name).value_or("");
}

// The type a day is judged against: the stored one, or the built-in schedule's while that
// applies (`config set` then writes the built-in schedule out with the day).
std::string TypeInEffect(const SettingsFile& file, const std::string& type_setting) {
  if (const auto stored = file.Read(kArdenkeep, type_setting)) return *stored;
  return HoldsScheduleEntry(file) ? "" : BuiltInValue(type_setting);
}

// The value of a 0/1 switch; `otherwise` says what any other value does.
std::string SwitchProblem(const std::string& value, const char* otherwise) {
  return value == "0" || value == "1" ? "" : std::string(kSwitchForm) + otherwise;
}

void JudgeKeyWeek(const std::string& v, SettingCheck& check) {
  if (v == "일") {
    check.problem =
        "is moved to 화 by the service: KeyPart never runs on Sunday; choose 월 화 수 "
        "목 금 토";
  } else if (!IsKoreanWeekday(v)) {
    check.problem = std::string("can never match: ") + kKeyWeekForm;
  }
}

void JudgeSave(const std::string& v, SettingCheck& check) {
  // Every code other than 0 to 5 keeps files 90 days; one digit is what anybody would write
  // for that, while "3 " or "10" surely meant something else.
  const std::string days = std::to_string(RetentionDays(v));
  if (v.size() != 1 || !IsDigit(v[0])) {
    check.problem = "is not a retention code, so old backup files are kept " + days +
                    " days: " + RetentionCodesText();
  } else if (RetentionDays(v) == kRetentionDaysOtherwise) {
    check.note = "Save " + v + " keeps old backup files " + days + " days";
  }
}

void JudgeTimerInt(const std::string& v, SettingCheck& check) {
  int32_t seconds = 0;
  if (!ParseSignedInt(v, seconds)) {
    check.problem = "is not a whole number of seconds, so the service ticks every " +
                    DefaultValue("TimerInt") + " seconds";
  } else if (seconds > kMaxTimerInt) {
    check.problem = "is over " + std::to_string(kMaxTimerInt) +
                    " seconds, the longest tick interval (the timer counts milliseconds in 32 "
                    "bits)";
  } else if (seconds < 500) {
    check.note = "a TimerInt below 500 makes the service tick every 1000 seconds";
  }
}

// The settings the scheduler reads: types, days, times, KeyWeek, RestoreTestDay, Save and
// TimerInt. False when
// `name` is none of them.
bool JudgeScheduleSetting(const SettingsFile& file, const std::string& name, const std::string& v,
                          SettingCheck& check) {
  const std::string type_setting = TypeOfDay(name);
  if (name == "FullType" || name == "IncType") {
    if (!IsType(v)) check.problem = std::string("can never match: ") + kTypeForm;
  } else if (!type_setting.empty()) {
    check.problem = DayProblem(TypeInEffect(file, type_setting), v);
  } else if (name == "FullTime" || name == "IncBTime" || name == "KeyTime" ||
             name == "RestoreTestTime") {
    check.problem = TimeProblem(v);
  } else if (name == "KeyWeek") {
    JudgeKeyWeek(v, check);
  } else if (name == "RestoreTestDay") {
    if (!IsKoreanWeekday(v)) check.problem = std::string("can never match: ") + kRestoreTestDayForm;
  } else if (name == "Save") {
    JudgeSave(v, check);
  } else if (name == "TimerInt") {
    JudgeTimerInt(v, check);
  } else {
    return false;
  }
  return true;
}

// Every other setting's problem; empty for one accepted as it is.
std::string OtherSettingProblem(const std::string& name, const std::string& v) {
  if (name == "KeepNewestFull")
    return SwitchProblem(v, "the newest full backup is kept (0 gives it up)");
  if (name == "Verify") return SwitchProblem(v, "backups are not verified (1 verifies them)");
  if (name == "BackupChecksum") return SwitchProblem(v, "backups carry no checksums (1 adds them)");
  if (name == "Companion") return SwitchProblem(v, "the companion is not supervised (1 does)");
  if (name == "RestoreTest") return SwitchProblem(v, "no restore test runs (1 runs them)");
  if (name == "MonitorPort" && !IsPortNumber(v))
    return "is not a port, so the service uses " + DefaultValue("MonitorPort") +
           ": a whole number from 1 to 65535";
  if ((name == "VendorHost" || name == "FallbackHost") && !IsHostWithOptionalPort(v))
    return std::string("is not a host: ") + kHostForm;
  if (name == "Name" && !IsServerName(v))
    return std::string("is not a server name: ") + kServerNameForm;
  if (name.starts_with("BackupDB") && IsSystemDatabase(v))
    return "is a system database, which cannot take these backups (no differential backup, no "
           "change of recovery model): name an application database";
  if (name == "CompanionPublicKey" && !IsPublicKeyText(v))
    return "is not the base64 text of a 32-byte Ed25519 public key (44 characters ending in "
           "\"=\"), "
           "so every download would be refused";
  if (name == "OdbcOptions") return ReadOdbcOptions(v).problem;
  if ((name == "BKPath" || name == "DBPath" || name == "RestoreTestPath") &&
      !IsAbsolutePath(TrimControls(v)))
    return std::string(
               "is not an absolute path: SQL Server would take it in its own folder; give the "
               "whole path, such as ") +
           kFolderExample;
  return {};
}

// `translate`: English weekday names are taken as their Korean forms (what `config set` stores);
// the service itself compares the stored text and never translates.
SettingCheck Judge(const SettingsFile& file, const std::string& name, const std::string& value,
                   bool translate) {
  SettingCheck check;
  check.value = value;
  if (value.empty()) return check;
  const bool weekday_setting =
      !TypeOfDay(name).empty() || name == "KeyWeek" || name == "RestoreTestDay";
  if (translate && weekday_setting) {
    if (const std::string korean = KoreanForEnglish(value); !korean.empty()) {
      check.value = korean;
      check.note = value + " is stored as " + korean;
    }
  }
  if (!JudgeScheduleSetting(file, name, check.value, check))
    check.problem = OtherSettingProblem(name, check.value);
  check.accepted = check.problem.empty();
  return check;
}

// Control characters would break the journal line.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? ' ' : c;
  return out + "\"";
}

struct BackupKind {
  const char* type;
  std::vector<std::string> days_and_time;
  const char* label;
};

const std::vector<BackupKind>& BackupKinds() {
  static const std::vector<BackupKind> kinds = {
      {"FullType", {"FullDay1", "FullDay2", "FullDay3", "FullTime"}, "full-backup"},
      {"IncType",
       {"IncBDay1", "IncBDay2", "IncBDay3", "IncBDay4", "IncBDay5", "IncBDay6", "IncBTime"},
       "differential-backup"}};
  return kinds;
}

}  // namespace

SettingCheck CheckSettingValue(const SettingsFile& file, const std::string& name,
                               const std::string& value) {
  return Judge(file, name, value, true);
}

std::vector<std::string> UnusableSettings(const SettingsFile& file) {
  std::vector<std::string> lines;
  const auto judge = [&](const std::string& name) {
    const std::string value = Stored(file, name);
    const SettingCheck check = Judge(file, name, value, false);
    if (check.accepted) return;
    if (name == "BKPath" || name == "DBPath" || name == "RestoreTestPath") {
      // The settings read takes it in the home folder rather than leave it to the server.
      lines.push_back("setting " + name + " = " + Quoted(value) +
                      " is not an absolute path, so it is taken in the home folder: " +
                      AbsoluteAgainst(file.folder(), TrimControls(value)));
    } else {
      lines.push_back("setting " + name + " = " + Quoted(value) + " " + check.problem);
    }
  };
  for (const auto& info : SettingsCatalog()) {
    if (file.Overlong(info.section, info.name))
      lines.push_back("setting " + info.name + " is longer than " +
                      std::to_string(SettingsFile::kMaxValueBytes) +
                      " bytes, so it is taken as not set");
  }
  for (const char* name : {"Name", "BackupDB1", "BackupDB2", "BackupDB3", "BackupDB4", "BackupDB5",
                           "BackupDB6", "DBPath", "OdbcOptions", "BKPath"})
    judge(name);
  for (const auto& kind : BackupKinds()) {
    judge(kind.type);
    bool days_or_time_set = false;
    for (const auto& name : kind.days_and_time) {
      judge(name);
      days_or_time_set = days_or_time_set || !Stored(file, name).empty();
    }
    if (days_or_time_set && Stored(file, kind.type).empty())
      lines.push_back(std::string("setting ") + kind.type + " is not set, so the " + kind.label +
                      " days and time are never used: " + kTypeForm);
  }
  for (const char* name :
       {"TimerInt", "KeyWeek", "KeyTime", "Save", "KeepNewestFull", "Verify", "BackupChecksum",
        "RestoreTest", "RestoreTestDay", "RestoreTestTime", "RestoreTestPath", "VendorHost",
        "FallbackHost", "MonitorPort", "Companion", "CompanionPublicKey"})
    judge(name);
  return lines;
}

std::string MissingBackupDrive(FileSystem& files, const std::string& backup_folder) {
  const std::string root = VolumeRoot(backup_folder);
  if (root.empty() || files.DirectoryExists(root)) return {};
  return "the drive " + root + " of the backup folder " + backup_folder +
         " does not exist on this machine: every backup fails until BKPath names a folder on a "
         "drive it has";
}

void ReportUnusableSettings(const SettingsFile& file, std::ostream* out) {
  if (out == nullptr) return;
  for (const std::string& line : UnusableSettings(file)) *out << "ardenkeep: " << line << std::endl;
}

}  // namespace ardenkeep

#include "settings/setting_checks.h"

#include <ostream>

#include "common/text.h"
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
constexpr const char* kSaveForm =
    "one digit: 0 never delete, 1 7 days, 2 14, 3 21, 4 30, 5 60, 6 to 9 90 days";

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

// The now-time the scheduler compares with is "hh:mm" from 00:00 to 23:59, byte by byte.
std::string TimeProblem(const std::string& value) {
  const bool shaped = value.size() == 5 && IsDigit(value[0]) && IsDigit(value[1]) &&
                      value[2] == ':' && IsDigit(value[3]) && IsDigit(value[4]);
  if (!shaped || value.compare(0, 2, "24") >= 0)
    return std::string("can never match: ") + kTimeForm;
  // "12:60" is reached (at 13:00) but is no time of day anybody means.
  if (value[3] > '5') return std::string("is not a time of day: ") + kTimeForm;
  return {};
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
  return file.Read(kArdenkeep, name).value_or("");
}

// The type a day is judged against: the stored one, or the built-in schedule's while that
// applies (`config set` then writes the built-in schedule out with the day).
std::string TypeInEffect(const SettingsFile& file, const std::string& type_setting) {
  if (const auto stored = file.Read(kArdenkeep, type_setting)) return *stored;
  return HoldsScheduleEntry(file) ? "" : BuiltInValue(type_setting);
}

// `translate`: English weekday names are taken as their Korean forms (what `config set` stores);
// the service itself compares the stored text and never translates.
SettingCheck Judge(const SettingsFile& file, const std::string& name, const std::string& value,
                   bool translate) {
  SettingCheck check;
  check.value = value;
  if (value.empty()) return check;
  const std::string type_setting = TypeOfDay(name);
  const bool weekday_setting = !type_setting.empty() || name == "KeyWeek";
  if (translate && weekday_setting) {
    if (const std::string korean = KoreanForEnglish(value); !korean.empty()) {
      check.value = korean;
      check.note = value + " is stored as " + korean;
    }
  }
  const std::string& v = check.value;
  if (name == "FullType" || name == "IncType") {
    if (!IsType(v)) check.problem = std::string("can never match: ") + kTypeForm;
  } else if (!type_setting.empty()) {
    check.problem = DayProblem(TypeInEffect(file, type_setting), v);
  } else if (name == "FullTime" || name == "IncBTime" || name == "KeyTime") {
    check.problem = TimeProblem(v);
  } else if (name == "KeyWeek") {
    if (v == "일") {
      check.problem =
          "is moved to 화 by the service: KeyPart never runs on Sunday; choose 월 화 수 "
          "목 금 토";
    } else if (!IsKoreanWeekday(v)) {
      check.problem = std::string("can never match: ") + kKeyWeekForm;
    }
  } else if (name == "Save") {
    // Every code other than 0 to 5 keeps files 90 days; one digit is what anybody would write
    // for that, while "3 " or "10" surely meant something else.
    if (v.size() != 1 || !IsDigit(v[0])) {
      check.problem =
          std::string("is not a retention code, so old backup files are kept 90 days: ") +
          kSaveForm;
    } else if (v[0] > '5') {
      check.note = "Save " + v + " keeps old backup files 90 days";
    }
  } else if (name == "KeepNewestFull") {
    if (v != "0" && v != "1")
      check.problem = "is neither 0 nor 1, so the newest full backup is kept (0 gives it up)";
  } else if (name == "Verify") {
    if (v != "0" && v != "1")
      check.problem = "is neither 0 nor 1, so backups are not verified (1 verifies them)";
  } else if (name == "TimerInt") {
    int32_t seconds = 0;
    if (!ParseSignedInt(v, seconds)) {
      check.problem = "is not a whole number of seconds, so the service ticks every " +
                      DefaultValue("TimerInt") + " seconds";
    } else if (seconds < 500) {
      check.note = "a TimerInt below 500 makes the service tick every 1000 seconds";
    }
  }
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
    if (!check.accepted)
      lines.push_back("setting " + name + " = " + Quoted(value) + " " + check.problem);
  };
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
  for (const char* name : {"TimerInt", "KeyWeek", "KeyTime", "Save", "KeepNewestFull", "Verify"})
    judge(name);
  return lines;
}

void ReportUnusableSettings(const SettingsFile& file, std::ostream* out) {
  if (out == nullptr) return;
  for (const std::string& line : UnusableSettings(file)) *out << "ardenkeep: " << line << std::endl;
}

}  // namespace ardenkeep

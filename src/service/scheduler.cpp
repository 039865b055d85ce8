#include "service/scheduler.h"

#include <algorithm>
#include <array>
#include <exception>

#include "monitor/report_codes.h"

namespace ardenkeep {

// Characters 12 to 16 of "yyyy-mm-dd hh:mm": the time of day with a two-digit hour, which is
// what makes byte-wise comparison with the "hh:mm" settings follow the clock.
std::string TimeOfDay(const LocalTime& now) { return FormatDateMinutes(now).substr(11, 5); }

bool SchedulesJobs(const Settings& settings) {
  return !settings.BKPath.empty() && std::any_of(settings.BackupDB.begin(), settings.BackupDB.end(),
                                                 [](const std::string& db) { return !db.empty(); });
}

std::string NoBackupCause(const Settings& settings) {
  if (std::all_of(settings.BackupDB.begin(), settings.BackupDB.end(),
                  [](const std::string& db) { return db.empty(); }))
    return "no database is set (BackupDB1 to BackupDB6)";
  if (settings.BKPath.empty()) return "no backup folder is set (BKPath)";
  // A month of 31 days holds every day of the month and every weekday: a full backup that none
  // of its days offers by the day's last minute is never offered at all.
  for (int day = 1; day <= 31; ++day) {
    if (FullBackupDue(settings, FormatDate(LocalTime{.year = 2024, .month = 1, .day = day}),
                      "23:59"))
      return {};
  }
  std::string days;
  for (const std::string& d : settings.FullDay)
    if (!d.empty()) days += (days.empty() ? "" : " ") + d;
  return "no full backup is ever due (FullType \"" + settings.FullType + "\", days \"" + days +
         "\", FullTime \"" + settings.FullTime + "\")";
}

bool FullBackupDue(const Settings& settings, const std::string& today,
                   const std::string& now_time) {
  return IsBackupDay(settings.FullType, settings.FullDay, today) && now_time >= settings.FullTime;
}

bool DifferentialBackupDue(const Settings& settings, const std::string& today,
                           const std::string& now_time) {
  return IsBackupDay(settings.IncType, settings.IncBDay, today) && now_time >= settings.IncBTime;
}

bool WeeklyJobDue(const std::string& day, const std::string& time, int weekday,
                  const std::string& now_time) {
  return WeekdayName(weekday) == day && now_time >= time;
}

bool KeyPartDue(const Settings& settings, int slot, int weekday, const std::string& now_time) {
  return settings.KeyPartFlag[slot] &&
         WeeklyJobDue(settings.KeyWeek, settings.KeyTime, weekday, now_time);
}

bool RestoreTestDue(const Settings& settings, int weekday, const std::string& now_time) {
  return settings.RestoreTest &&
         WeeklyJobDue(settings.RestoreTestDay, settings.RestoreTestTime, weekday, now_time);
}

std::string WeekdayName(int weekday) {
  static const std::array<const char*, 7> kNames = {"일", "월", "화", "수", "목", "금", "토"};
  if (weekday < 1 || weekday > 7) return "";
  return kNames[weekday - 1];
}

bool IsBackupDay(const std::string& type, std::span<const std::string> days,
                 const std::string& today) {
  std::string key;
  if (type == "1") {
    key = today.size() >= 10 ? today.substr(8, 2) : "";
  } else if (type == "2") {
    int year = 0, month = 0, day = 0;
    if (!ParseDate(today, year, month, day)) return false;
    key = WeekdayName(WeekdayOf(year, month, day));
  } else {
    return type == "3";
  }
  // An empty setting matches nothing; the key is never empty for a valid date.
  return !key.empty() && std::find(days.begin(), days.end(), key) != days.end();
}

Scheduler::Scheduler(const Settings& settings, ServiceState& state, Clock& clock, ProgramLog& log,
                     ReportSender& reports, BackupJobs& jobs, KeyPartRunner& keypart,
                     std::ostream* diagnostics, BackupWorkLock* work_lock,
                     RestoreTestRunner* restore_tests)
    : settings_(settings),
      state_(state),
      clock_(clock),
      log_(log),
      reports_(reports),
      jobs_(jobs),
      keypart_(keypart),
      diagnostics_(diagnostics),
      work_lock_(work_lock),
      restore_tests_(restore_tests) {}

void Scheduler::RunSchedule(JobTally& tally) {
  // A missing database folder is the operator's to fix, so it is reported on every pass; the
  // backups themselves do not need it.
  if (settings_.DBPath.empty()) {
    log_.LogEvent("", "DB Path 지정안되어 있슴");
    reports_.SendReport(kJobReport, state_.CustomerCode, state_.ComputerName, "", kNoDatabaseFolder,
                        "");
  }
  if (!SchedulesJobs(settings_)) return;

  const std::string today = FormatDate(clock_.LocalNow());
  const std::string now_time = TimeOfDay(clock_.LocalNow());
  TrimFileLog(today);

  // An administrator's backup or restore run beside the service holds it; the day's backups
  // wait for it rather than write or delete files it is reading.
  const std::unique_ptr<FileLock> held = work_lock_ != nullptr ? work_lock_->Wait() : nullptr;
  if (FullBackupDue(settings_, today, now_time)) jobs_.RunFullBackups(today, tally);
  if (DifferentialBackupDue(settings_, today, now_time)) jobs_.RunDifferentialBackups(today, tally);

  const int weekday = clock_.LocalNow().weekday;
  for (int slot = 0; slot < Settings::kSlots; ++slot) {
    if (KeyPartDue(settings_, slot, weekday, now_time))
      keypart_.RunKeyPart("2", today, settings_.BackupDB[slot], tally);
  }

  // After the day's backups, so the test restores what was just written, and before the
  // retention pass, which never takes the newest chain the test restores.
  if (restore_tests_ != nullptr && RestoreTestDue(settings_, weekday, now_time))
    restore_tests_->RunRestoreTests(today, tally);

  // Empty slots are passed too; the deletion ignores them.
  jobs_.DeleteOldFiles(settings_.BackupDB, tally);
}

// A read-only or full home folder must not cost the backups, which log to the database and
// report on their own. The trim records its day only when it succeeded, so a failed one is
// tried again on the next tick.
void Scheduler::TrimFileLog(const std::string& today) {
  try {
    log_.TrimFileLog(today);
  } catch (const std::exception& e) {
    if (diagnostics_ != nullptr)
      *diagnostics_ << "ardenkeep: the log file was not trimmed: " << e.what() << std::endl;
  }
}

}  // namespace ardenkeep

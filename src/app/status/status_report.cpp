#include "app/status/status_report.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "backup/backup_naming.h"
#include "backup/housekeeping.h"
#include "backup/restore_chain.h"
#include "common/text.h"
#include "log/log_file.h"
#include "service/scheduler.h"
#include "service/tf_trv_backup_main.h"
#include "settings/settings_catalog.h"

namespace ardenkeep {
namespace {

// Far enough for any schedule the settings can hold: a day of the month that only some months
// have (31) comes round within two months, a weekday within a week.
constexpr int kHorizonDays = 400;
constexpr int kLastMinute = 24 * 60 - 1;

using DueAt = std::function<bool(const std::string& day, const std::string& time, int weekday)>;
using DayDone = std::function<bool(const std::string& day)>;

LocalTime AtMinute(const LocalTime& day, int minute) {
  LocalTime t = day;
  t.hour = minute / 60;
  t.minute = minute % 60;
  t.second = t.millisecond = 0;
  return t;
}

// The first minute of `day`, from `from_minute` on, at which the scheduler, asked with `due`,
// offers the job. The time settings are compared with the time of day as text, which follows the
// clock, so within a day the job is offered from some minute to midnight: one question for the
// day's last minute tells whether it is offered that day at all, and a halving search finds the
// first minute, all through the scheduler's own rule.
std::optional<int> FirstOfferedMinute(const LocalTime& day, const DueAt& due, int from_minute) {
  const std::string date = FormatDate(day);
  const auto offered = [&](int minute) {
    return due(date, TimeOfDay(AtMinute(day, minute)), day.weekday);
  };
  if (!offered(kLastMinute)) return std::nullopt;
  int first = from_minute;
  int last = kLastMinute;
  while (first < last) {
    const int middle = (first + last) / 2;
    if (offered(middle)) {
      last = middle;
    } else {
      first = middle + 1;
    }
  }
  return first;
}

LocalTime Midnight(const LocalTime& t) { return AtMinute(t, 0); }

// The first minute from `from` on at which the scheduler offers a job for a day whose work
// `done` does not already show.
std::optional<LocalTime> NextDue(const LocalTime& from, const DueAt& due, const DayDone& done) {
  for (int d = 0; d <= kHorizonDays; ++d) {
    const LocalTime day = AddDays(Midnight(from), d);
    const auto first = FirstOfferedMinute(day, due, d == 0 ? from.hour * 60 + from.minute : 0);
    if (first && !done(FormatDate(day))) return AtMinute(day, *first);
  }
  return std::nullopt;
}

// The latest moment up to `until` from which the scheduler offered a job for its day: that
// day's first offered minute.
std::optional<LocalTime> LastDue(const LocalTime& until, const DueAt& due) {
  for (int d = 0; d <= kHorizonDays; ++d) {
    const LocalTime day = AddDays(Midnight(until), -d);
    const auto first = FirstOfferedMinute(day, due, 0);
    if (first && (d > 0 || *first <= until.hour * 60 + until.minute)) return AtMinute(day, *first);
  }
  return std::nullopt;
}

// How long after its moment a tick must have come: ticks come TimerInt seconds after the last
// one ended, so two intervals and a minute leave room for one long tick.
int64_t TickAllowanceMs(int tick_seconds) { return (2 * int64_t{tick_seconds} + 60) * 1000; }

std::optional<std::string> Minutes(const std::optional<LocalTime>& t) {
  if (!t) return std::nullopt;
  return FormatDateMinutes(*t);
}

std::string DayText(const std::string& digits) {
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
}

std::optional<BackupFileStatus> FileStatus(FileSystem& fs, const std::string& folder,
                                           const std::optional<DatedBackupFile>& file) {
  if (!file) return std::nullopt;
  return BackupFileStatus{file->name, DayText(file->date),
                          fs.FileSize(JoinPath(folder, file->name))};
}

const char* EnglishWeekday(const std::string& name) {
  static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
  for (int weekday = 1; weekday <= 7; ++weekday)
    if (WeekdayName(weekday) == name) return kNames[weekday - 1];
  return nullptr;
}

std::string WeekdayWords(const std::string& name) {
  const char* english = EnglishWeekday(name);
  return english == nullptr ? "\"" + name + "\"" : std::string(english) + " (" + name + ")";
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string FromTime(const std::string& time) {
  return time.empty() ? "at any time of day" : "from " + time;
}

// A schedule entry's type, days and time as a sentence.
template <typename Days>
std::string BackupWords(const std::string& type, const Days& days, const std::string& time) {
  std::vector<std::string> set;
  for (const std::string& day : days)
    if (!day.empty()) set.push_back(type == "2" ? WeekdayWords(day) : day);
  if (type == "3") return "every day " + FromTime(time);
  if (type != "1" && type != "2")
    return type.empty() ? "never (no type set)" : "never (type \"" + type + "\")";
  if (set.empty()) return "never (no days set)";
  if (type == "1") return "on day " + Join(set) + " of the month " + FromTime(time);
  return "every " + Join(set) + " " + FromTime(time);
}

std::vector<std::string> ScheduleWords(const StatusReport& report, const Settings& settings) {
  std::vector<std::string> words;
  if (report.built_in_schedule)
    words.push_back("The built-in schedule: section Ardenkeep holds no schedule entry.");
  if (!report.runs_jobs)
    words.push_back("Nothing of the schedule runs: no backup folder (BKPath) or no database set.");
  words.push_back(
      "Full backup: " + BackupWords(settings.FullType, settings.FullDay, settings.FullTime) +
      ", into " + (settings.BKPath.empty() ? "(no folder)" : settings.BKPath) + ".");
  words.push_back("Differential backup: " +
                  BackupWords(settings.IncType, settings.IncBDay, settings.IncBTime) + ".");
  if (report.retention_days == 0) {
    words.push_back("Retention: backup files are never deleted (Save \"" + settings.Save + "\").");
  } else {
    words.push_back("Retention: " + std::to_string(report.retention_days) + " days (Save " +
                    settings.Save + "): files dated before " + report.retention_from +
                    " are deleted, except " +
                    (settings.KeepNewestFull ? "each database's newest full backup and the "
                                               "differentials from its day on, and "
                                             : "") +
                    "the full backup that each differential kept restores on top of.");
  }
  std::vector<std::string> keypart;
  for (int slot = 0; slot < Settings::kSlots; ++slot)
    if (settings.KeyPartFlag[slot]) keypart.push_back(settings.BackupDB[slot]);
  words.push_back(keypart.empty()
                      ? "KeyPart: no database takes part."
                      : "KeyPart: every " + WeekdayWords(settings.KeyWeek) + " " +
                            FromTime(settings.KeyTime) + ", for " + Join(keypart) + ".");
  words.push_back("A tick every " + std::to_string(report.tick_seconds) +
                  " seconds; a job runs at the first tick from its time on.");
  return words;
}

// The restore test of `db`: its last outcome and, while the test is on, the next time it is
// offered for a day it has not had its test on.
void RestoreTestOf(const Settings& settings, const std::vector<RestoreTestOutcome>& outcomes,
                   const LocalTime& now, DatabaseStatus& db) {
  for (const RestoreTestOutcome& outcome : outcomes)
    if (EqualsIgnoreAsciiCase(outcome.database, db.name)) db.last_restore_test = outcome;
  const DueAt due = [&](const std::string&, const std::string& time, int weekday) {
    return RestoreTestDue(settings, weekday, time);
  };
  db.next_restore_test = Minutes(NextDue(now, due, [&](const std::string& day) {
    return db.last_restore_test && db.last_restore_test->when.starts_with(day);
  }));
}

DatabaseStatus DatabaseOf(FileSystem& fs, const Settings& settings, const StatusReport& report,
                          const std::vector<std::string>& names, int slot, const LocalTime& now,
                          const std::string& cut_off,
                          const std::vector<RestoreTestOutcome>& restore_tests) {
  DatabaseStatus db;
  db.slot = slot + 1;
  db.name = settings.BackupDB[slot];
  RestoreTestOf(settings, restore_tests, now, db);
  const std::string today_digits = DateDigits(FormatDate(now));
  const std::optional<DatedBackupFile> full =
      NewestBackupFile(names, db.name, ".ful", today_digits);
  const std::optional<DatedBackupFile> inc = NewestBackupFile(names, db.name, ".inc", today_digits);
  for (const std::string& name : names) {
    for (const char* extension : {".ful", ".inc"}) {
      const std::optional<std::string> date = BackupFileDate(name, db.name, extension);
      if (date && today_digits < *date) db.dated_in_the_future.push_back(name);
    }
  }
  db.newest_full = FileStatus(fs, settings.BKPath, full);
  db.newest_differential = FileStatus(fs, settings.BKPath, inc);
  if (const std::optional<RestoreChain> chain = FindRestoreChain(names, db.name, today_digits)) {
    db.restore_chain.push_back(chain->full.name);
    if (chain->differential) db.restore_chain.push_back(chain->differential->name);
    db.full_in_retention = report.retention_days == 0 || !(chain->full.date < cut_off);
  }

  db.keypart_takes_part = settings.KeyPartFlag[slot];
  if (!report.runs_jobs) return db;
  // A day's backup is done exactly when its file exists: the question the backup run asks.
  const auto file_exists = [&](const std::string& extension) {
    return [&, extension](const std::string& day) {
      return fs.FileExists(BackupFilePath(settings.BKPath, db.name, day, extension));
    };
  };
  const DueAt full_due = [&](const std::string& day, const std::string& time, int) {
    return FullBackupDue(settings, day, time);
  };
  const DueAt differential_due = [&](const std::string& day, const std::string& time, int) {
    return DifferentialBackupDue(settings, day, time);
  };
  db.next_full = Minutes(NextDue(now, full_due, file_exists(".ful")));
  db.next_differential = Minutes(NextDue(now, differential_due, file_exists(".inc")));
  // The last moment the job was offered counts when the service had its chance at it: its last
  // tick came at or after it, from a service that was running then or on that very day (a run
  // --once). A day the retention pass may have cleared is not asked about.
  const LastTick& tick = report.last_tick.tick;
  const bool ticked = report.last_tick.status == StatusFileRead::Status::kRead;
  const auto missed = [&](const DueAt& due, const std::string& extension) {
    const std::optional<LocalTime> last = LastDue(now, due);
    if (!ticked || !last) return std::optional<std::string>();
    const std::string day = FormatDate(*last);
    // "yyyy-mm-dd hh:nn:ss" texts sort in time order.
    const std::string moment = FormatDateTime(*last);
    const bool had_its_chance = !(tick.started < moment) &&
                                (!(moment < tick.running_since) || tick.started.starts_with(day));
    if (!had_its_chance || (report.retention_days > 0 && DateDigits(day) < cut_off) ||
        file_exists(extension)(day))
      return std::optional<std::string>();
    return Minutes(last);
  };
  db.missed_full = missed(full_due, ".ful");
  db.missed_differential = missed(differential_due, ".inc");
  const auto keypart_due = [&](const std::string&, const std::string& time, int weekday) {
    return KeyPartDue(settings, slot, weekday, time);
  };
  const std::string today = FormatDate(now);
  db.keypart_offered_now = keypart_due(today, TimeOfDay(now), now.weekday);
  // Whether today's run has happened is recorded in the database, which status does not ask:
  // an open window counts as today's, and the next one is shown.
  db.next_keypart = Minutes(NextDue(now, keypart_due, [&](const std::string& day) {
    return db.keypart_offered_now && day == today;
  }));
  return db;
}

void ReadLog(FileSystem& fs, const std::string& home, StatusReport& report) {
  const LogFile log(fs, home);
  report.log_file = log.Path();
  try {
    for (const LogFile::Line& line : log.LastLines(kLogLinesShown))
      report.log_lines.push_back(line.key + "  " + line.text);
  } catch (const std::exception& e) {
    report.log_error = e.what();
  }
}

std::string Mebibytes(uint64_t bytes) { return std::to_string(bytes / 1048576) + " MiB"; }

// Each copy goes to the configured database it names (ignoring ASCII case, as the server
// compares names), else to the other copies.
void SortCopies(FileSystem& fs, const std::string& folder, const std::vector<std::string>& names,
                StatusReport& report) {
  std::vector<CopyFileStatus> copies;
  for (const std::string& name : names) {
    if (const std::optional<CopyBackupFile> copy = ParseCopyBackupFileName(name))
      copies.push_back(CopyFileStatus{name, copy->database, copy->differential, copy->taken,
                                      fs.FileSize(JoinPath(folder, name))});
  }
  std::ranges::stable_sort(copies, {}, &CopyFileStatus::taken);
  for (CopyFileStatus& copy : copies) {
    const auto db = std::ranges::find_if(report.databases, [&](const DatabaseStatus& d) {
      return EqualsIgnoreAsciiCase(d.name, copy.database);
    });
    (db == report.databases.end() ? report.other_copies : db->copies).push_back(std::move(copy));
  }
}

// What keeps the service from keeping the backups, root causes first: a schedule that can run
// no backup, a service that stopped ticking and a full disk explain the missing backups that
// follow from them.
std::vector<StatusProblem> ProblemsOf(const StatusReport& report, const Settings& settings,
                                      const LocalTime& now) {
  std::vector<StatusProblem> problems;
  const auto add = [&](int status, const std::string& text) { problems.push_back({status, text}); };
  if (const std::string cause = NoBackupCause(settings); !cause.empty())
    add(kStatusNotKeepingUp, "no backup can ever run: " + cause);
  const bool ticked = report.last_tick.status == StatusFileRead::Status::kRead;
  const LastTick& tick = report.last_tick.tick;
  const int64_t allowance_ms = TickAllowanceMs(report.tick_seconds);
  // Both are "yyyy-mm-dd hh:nn:ss", which sorts as text in time order.
  if (ticked && tick.ended < FormatDateTime(AddMilliseconds(now, -allowance_ms)))
    add(kStatusNotKeepingUp,
        "the last tick ended " + tick.ended + ", more than 2 × TimerInt + 60 s (" +
            std::to_string(allowance_ms / 1000) + " s) ago: the service is not running");
  if (report.free_bytes && *report.free_bytes < kLowDiskSpaceBytes) {
    add(kStatusNotKeepingUp, "the file system of " + report.space_path + " has " +
                                 Mebibytes(*report.free_bytes) + " free, less than " +
                                 Mebibytes(kLowDiskSpaceBytes));
  } else if (ticked && !tick.low_disk_space.empty()) {
    add(kStatusNotKeepingUp, "the last tick warned that the file system of " + tick.low_disk_space +
                                 " has less than " + Mebibytes(kLowDiskSpaceBytes) + " free");
  }
  for (const DatabaseStatus& db : report.databases) {
    if (!db.full_in_retention)
      add(kStatusNoRecentFull, db.name + " has no full backup inside the retention period");
  }
  if (report.last_tick.status == StatusFileRead::Status::kMissing)
    add(kStatusNoTickRecorded, "no tick on record: the service has not run in this home folder");
  if (report.last_tick.status == StatusFileRead::Status::kUnreadable)
    add(kStatusNoTickRecorded, "no tick on record: " + report.last_tick.error);
  if (ticked && tick.exit_status != 0)
    add(kStatusLastTickFailed, "the last tick did not succeed: " + tick.outcome + ", exit status " +
                                   std::to_string(tick.exit_status));
  for (const DatabaseStatus& db : report.databases) {
    if (db.missed_full)
      add(kStatusNotKeepingUp,
          "the full backup of " + db.name + " due " + *db.missed_full + " has no file");
    if (db.missed_differential)
      add(kStatusNotKeepingUp, "the differential backup of " + db.name + " due " +
                                   *db.missed_differential + " has no file");
  }
  // A backup that could not be brought back is no backup: the service is not keeping them.
  for (const DatabaseStatus& db : report.databases) {
    if (db.last_restore_test && !db.last_restore_test->passed)
      add(kStatusNotKeepingUp, "the restore test of " + db.name + " on " +
                                   db.last_restore_test->when +
                                   " failed: " + db.last_restore_test->reason);
  }
  return problems;
}

}  // namespace

StatusReport CollectStatus(FileSystem& fs, const std::string& home,
                           const std::string& default_password, const LocalTime& now) {
  SettingsFile file(fs, home);
  const Settings settings = LoadEffectiveSettings(file, default_password);

  StatusReport report;
  report.now = FormatDateMinutes(now);
  report.settings_path = file.path();
  report.settings = SettingsInEffect(file, settings);
  report.built_in_schedule = !HoldsScheduleEntry(file);
  report.runs_jobs = SchedulesJobs(settings);
  report.backup_folder = settings.BKPath;
  report.retention_days = RetentionDays(settings.Save);
  const std::string cut_off = RetentionCutOff(now, report.retention_days);
  if (report.retention_days > 0) report.retention_from = DayText(cut_off);
  report.tick_seconds = TickIntervalSeconds(settings.TimerInt);
  report.schedule_words = ScheduleWords(report, settings);
  if (std::string drive = MissingBackupDrive(fs, settings.BKPath); !drive.empty()) {
    drive[0] = 'T';  // "the drive ...": a sentence of its own, the first thing to fix
    report.schedule_words.insert(report.schedule_words.begin(), drive + ".");
  }

  report.last_tick = ReadStatusFile(fs, home);
  RestoreTestFacts restore_tests;
  try {
    restore_tests = RestoreTestRecord(fs, home).Read();
  } catch (const std::exception& e) {
    report.restore_test_error = e.what();
  }
  // One listing serves every database, as in the retention pass: the folder may be large.
  const std::vector<std::string> names =
      settings.BKPath.empty() ? std::vector<std::string>() : fs.ListFiles(settings.BKPath, "*");
  for (int slot = 0; slot < Settings::kSlots; ++slot) {
    if (!settings.BackupDB[slot].empty())
      report.databases.push_back(
          DatabaseOf(fs, settings, report, names, slot, now, cut_off, restore_tests.outcomes));
  }
  SortCopies(fs, settings.BKPath, names, report);
  ReadLog(fs, home, report);
  report.space_path = SpaceCheckedPath(settings);
  if (!report.space_path.empty()) report.free_bytes = fs.FreeSpace(report.space_path);
  report.problems = ProblemsOf(report, settings, now);
  report.exit_status = report.problems.empty() ? kStatusHealthy : report.problems[0].exit_status;
  return report;
}

}  // namespace ardenkeep

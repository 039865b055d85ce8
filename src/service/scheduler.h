#pragma once

#include <ostream>
#include <span>
#include <string>

#include "backup/backup_jobs.h"
#include "common/backup_work_lock.h"
#include "common/clock.h"
#include "common/service_state.h"
#include "common/settings_value.h"
#include "keypart/keypart_runner.h"
#include "log/program_log.h"
#include "monitor/report_sender.h"
#include "restore_test/restore_test_runner.h"
#include "service/service_ports.h"

namespace ardenkeep {

// The last stage of every tick: decides from the schedule settings and the clock which of the
// day's jobs are due and calls them. It keeps no memory of its own; each job makes sure a day's
// work is done once, so a job is simply offered on every tick on which its condition holds.
class Scheduler : public ScheduleRunner {
 public:
  // `diagnostics` (stderr: the journal) gets a line when the log file cannot be trimmed.
  // `work_lock` (none in a dry run) is held over the backups, the restore test and the retention
  // pass. Without `restore_tests` no restore test is offered.
  Scheduler(const Settings& settings, ServiceState& state, Clock& clock, ProgramLog& log,
            ReportSender& reports, BackupJobs& jobs, KeyPartRunner& keypart,
            std::ostream* diagnostics = nullptr, BackupWorkLock* work_lock = nullptr,
            RestoreTestRunner* restore_tests = nullptr);

  // Any error raised by a job ends the run where it happened; the tick's guard contains it. A
  // log-file trim that fails does not: the backups never depend on the log file.
  void RunSchedule(JobTally& tally) override;

 private:
  void TrimFileLog(const std::string& today);

  const Settings& settings_;
  ServiceState& state_;
  Clock& clock_;
  ProgramLog& log_;
  ReportSender& reports_;
  BackupJobs& jobs_;
  KeyPartRunner& keypart_;
  std::ostream* diagnostics_;
  BackupWorkLock* work_lock_;
  RestoreTestRunner* restore_tests_;
};

// "일" ... "토" for weekday 1 (Sunday) ... 7 (Saturday); empty outside that range.
std::string WeekdayName(int weekday);

// Whether `today` ("yyyy-mm-dd") is a backup day for schedule type `type`: "1" days of the
// month (two digits), "2" weekday names, "3" every day, anything else never. Exact text
// comparisons, so "1" never matches the first of the month.
bool IsBackupDay(const std::string& type, std::span<const std::string> days,
                 const std::string& today);

// The schedule's rules, one moment at a time: RunSchedule acts on them, and `ardenkeep status`
// looks ahead with them, so the two can never disagree. `today` is "yyyy-mm-dd", `now_time` the
// "hh:mm" of TimeOfDay, `weekday` 1 (Sunday) ... 7.
//
// Whether a tick runs any job at all: a backup folder and at least one database are set.
bool SchedulesJobs(const Settings& settings);
// Why no backup can ever run under the schedule of `settings`, the first reason of: no database,
// no backup folder, no day and time that ever makes a full backup due (a differential needs a
// full one to be restored, and the server refuses it without one). Empty when backups can run.
std::string NoBackupCause(const Settings& settings);
// "hh:mm" with a two-digit hour, the form the time settings are compared with as text.
std::string TimeOfDay(const LocalTime& now);
bool FullBackupDue(const Settings& settings, const std::string& today, const std::string& now_time);
bool DifferentialBackupDue(const Settings& settings, const std::string& today,
                           const std::string& now_time);
// The rule of the weekly jobs: on the weekday named `day` (a WeekdayName), from `time` on.
bool WeeklyJobDue(const std::string& day, const std::string& time, int weekday,
                  const std::string& now_time);
// For the database of `slot` (0-based); only slots that take part in KeyPart runs are offered.
bool KeyPartDue(const Settings& settings, int slot, int weekday, const std::string& now_time);
bool RestoreTestDue(const Settings& settings, int weekday, const std::string& now_time);

}  // namespace ardenkeep

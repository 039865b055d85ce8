/*
 * Tests the scheduler's rules and the order of its calls by running one pass at a time against
 * recording fakes. The log, KeyPart, backup and restore-test fakes all append to a single CallLog,
 * so one list shows the trim, the jobs and the retention pass in the order the scheduler made
 * them. The fixture's Scheduler keeps a reference to the fixture's `settings`, so a test can
 * change `settings` after construction and before `Run`, and the change takes effect. `Run` gives
 * the fake clock one reading, while a pass reads the clock three times (date, time, weekday); the
 * KeyPart test gives three different readings to show which reading feeds which decision.
 */
#include "service/scheduler.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <sstream>

#include "platform/native_file_system.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/recording_keypart_runner.h"
#include "testing/fakes/recording_program_log.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using Report = fakes::RecordingReportSender::Report;
using Calls = std::vector<std::string>;

// Every call the scheduler makes lands in one list, so the tests see the order across jobs.
struct CallLog {
  // Every fake in the fixture appends to this one list, so a single comparison checks the order
  // across the log, the jobs and the runners.
  Calls calls;
};

class RecordingBackupJobs : public BackupJobs {
 public:
  explicit RecordingBackupJobs(CallLog& log) : log_(log) {}
  // The throw comes after the call is recorded and after `during_jobs`, so a test still sees
  // "Full" in the list when the pass ends.
  bool fail_full = false;
  std::function<void()> during_jobs;  // called in each job, to look at the world as it sees it
  void RunFullBackups(const std::string& today, JobTally& /*tally*/) override {
    log_.calls.push_back("Full " + today);
    // Only the full backups and the retention pass call the hook; the differential does not. On a
    // Friday at 17:00 this gives exactly two readings.
    if (during_jobs) during_jobs();
    if (fail_full) throw ArdenkeepError("report send failed");
  }
  void RunDifferentialBackups(const std::string& today, JobTally& /*tally*/) override {
    log_.calls.push_back("Inc " + today);
  }
  void DeleteOldFiles(std::span<const std::string> databases, JobTally& /*tally*/) override {
    // Empty slots are recorded too. With the six default slots this gives the six entries of
    // kDeletes, three of them "Delete ".
    for (const std::string& database : databases) log_.calls.push_back("Delete " + database);
    if (during_jobs) during_jobs();
  }

 private:
  CallLog& log_;
};

class RecordingRestoreTests : public RestoreTestRunner {
 public:
  explicit RecordingRestoreTests(CallLog& log) : log_(log) {}
  void RunRestoreTests(const std::string& today, JobTally& /*tally*/) override {
    log_.calls.push_back("RestoreTest " + today);
  }

 private:
  CallLog& log_;
};

LocalTime At(const std::string& moment) {
  LocalTime t;
  // A malformed moment fails the test here but still returns a default-built time, so the case
  // goes on and shows its mismatches.
  EXPECT_TRUE(ParseDateMinutes(moment, t)) << moment;
  return t;
}

// The schedule a settings file without an Ardenkeep section gives.
Settings DefaultSchedule() {
  Settings s;
  // The databases sit in slots 0, 2 and 4; slots 1, 3 and 5 are empty on purpose, to show that
  // empty slots reach DeleteOldFiles.
  s.BackupDB = {"StockHollow", "", "BRAXONVILLE01", "", "QUENDALIST", ""};
  // Only slots 2 and 4 are flagged, so a KeyPart pass names BRAXONVILLE01 and QUENDALIST but not
  // StockHollow.
  s.KeyPartFlag = {false, false, true, false, true, false};
  s.BKPath = "/srv/Data_Backup";
  s.DBPath = "/var/opt/mssql/data";
  s.FullType = "2";
  s.FullDay = {"금", "", ""};
  s.FullTime = "17:00";
  s.IncType = "2";
  // Every weekday except Friday, so at 17:00 each day runs exactly one kind of backup: the full
  // one on Friday and the differential on the others.
  s.IncBDay = {"월", "화", "수", "목", "토", "일"};
  s.IncBTime = "17:00";
  s.KeyWeek = "화";
  s.KeyTime = "01:00";
  s.Save = "4";
  s.RestoreTestDay = "일";
  s.RestoreTestTime = "03:00";
  return s;
}

// What the start learned of the service's identity, carried by every report.
ServiceState Identified() {
  ServiceState s;
  s.CustomerCode = "C0042";
  s.ComputerName = "BACKUPHOST";
  return s;
}

const Calls kDeletes = {"Delete StockHollow", "Delete ", "Delete BRAXONVILLE01", "Delete ",
                        "Delete QUENDALIST",  "Delete "};

// Builds a whole pass: the trim first, then `jobs`, then the six deletes. For example,
// Expect("2024-03-15", {"Full 2024-03-15"}) gives eight entries.
Calls Expect(const std::string& day, Calls jobs) {
  Calls out = {"TrimFileLog " + day};
  out.insert(out.end(), jobs.begin(), jobs.end());
  out.insert(out.end(), kDeletes.begin(), kDeletes.end());
  return out;
}

class SchedulerTest : public ::testing::Test {
 protected:
  Calls Run(const std::string& moment) {
    // The list is cleared so that each call returns only this pass. `tally` is not reset and
    // carries over between passes.
    calls.calls.clear();
    clock.readings = {At(moment)};
    scheduler.RunSchedule(tally);
    return calls.calls;
  }

  Settings settings = DefaultSchedule();
  ServiceState state = Identified();
  JobTally tally;
  fakes::FakeClock clock;
  CallLog calls;
  fakes::RecordingProgramLog log{[this](const std::string& call) { calls.calls.push_back(call); }};
  fakes::RecordingReportSender reports;
  RecordingBackupJobs jobs{calls};
  fakes::RecordingKeyPartRunner keypart{
      [this](const std::string& call) { calls.calls.push_back(call); }};
  std::ostringstream diagnostics;
  RecordingRestoreTests restore_tests{calls};
  // No work lock here, so most tests take no file lock. `settings` is declared above `scheduler`,
  // so the reference it binds is already built.
  Scheduler scheduler{settings, state,   clock,        log,     reports,
                      jobs,     keypart, &diagnostics, nullptr, &restore_tests};
};

TEST_F(SchedulerTest, WhichJobsRunWhen) {
  struct Case {
    const char* what;
    std::function<void(Settings&)> settings;
    std::string moment;
    Calls jobs;
  } cases[] = {
      // 2024-03-15 is a Friday, 2024-03-12 a Tuesday.
      {"defaults, Friday before the time", {}, "2024-03-15 16:59", {}},
      {"defaults, Friday at the time", {}, "2024-03-15 17:00", {"Full 2024-03-15"}},
      {"defaults, Friday late", {}, "2024-03-15 23:59", {"Full 2024-03-15"}},
      {"defaults, Saturday", {}, "2024-03-16 17:00", {"Inc 2024-03-16"}},
      {"defaults, Sunday", {}, "2024-03-17 17:30", {"Inc 2024-03-17"}},
      {"defaults, Thursday", {}, "2024-03-14 18:00", {"Inc 2024-03-14"}},
      {"defaults, Tuesday before KeyPart", {}, "2024-03-12 00:59", {}},
      {"defaults, Tuesday KeyPart",
       {},
       "2024-03-12 01:00",
       {"KeyPart 2 2024-03-12 BRAXONVILLE01", "KeyPart 2 2024-03-12 QUENDALIST"}},
      {"defaults, Tuesday evening",
       {},
       "2024-03-12 17:00",
       {"Inc 2024-03-12", "KeyPart 2 2024-03-12 BRAXONVILLE01", "KeyPart 2 2024-03-12 QUENDALIST"}},
      {"defaults, Wednesday: no KeyPart", {}, "2024-03-13 01:00", {}},
      {"day of month, one digit never matches",
       [](Settings& s) {
         // The day key is always two characters (substr(8, 2) gives "01"), so "1" never equals it.
         s.FullType = "1", s.FullDay = {"1", "", ""};
       },
       "2024-03-01 17:00",
       {}},
      {"day of month, two digits",
       [](Settings& s) {
         // The days are searched as a whole span, so a match in the third entry counts just like
         // one in the first.
         s.FullType = "1", s.FullDay = {"", "", "01"};
       },
       "2024-03-01 17:00",
       {"Full 2024-03-01"}},
      {"day of month, other day",
       [](Settings& s) {
         // The 14th is not a full-backup day; the differential (weekday type, Thursday "목") still
         // runs.
         s.FullType = "1", s.FullDay = {"01", "15", ""};
       },
       "2024-03-14 17:00",
       {"Inc 2024-03-14"}},
      {"one-digit hour is never reached",
       [](Settings& s) { s.IncBTime = "9:00"; },
       "2024-03-14 23:59",
       {}},
      {"every day with an empty time, just after midnight",
       [](Settings& s) { s.FullType = "3", s.FullTime = ""; },
       "2024-03-14 00:00",
       {"Full 2024-03-14"}},
      {"both kinds on one day: full first",
       [](Settings& s) { s.IncType = "3"; },
       "2024-03-15 17:00",
       {"Full 2024-03-15", "Inc 2024-03-15"}},
      {"unknown and empty types never run",
       [](Settings& s) { s.FullType = "4", s.IncType = ""; },
       "2024-03-15 23:00",
       {}},
      // 2024-03-17 is a Sunday.
      {"restore test off, its day and time", {}, "2024-03-17 03:00", {}},
      {"restore test before its time",
       [](Settings& s) { s.RestoreTest = true; },
       "2024-03-17 02:59",
       {}},
      {"restore test from its time, after the day's backups",
       [](Settings& s) { s.RestoreTest = true; },
       "2024-03-17 17:00",
       {"Inc 2024-03-17", "RestoreTest 2024-03-17"}},
      {"restore test on another weekday",
       [](Settings& s) { s.RestoreTest = true; },
       "2024-03-16 03:00",
       {}},
      {"weekday type with a day-of-month setting",
       [](Settings& s) { s.IncBDay = {"14", "", "", "", "", ""}; },
       "2024-03-14 17:00",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings = DefaultSchedule();
    // Every case starts from the defaults, so changes from earlier cases never leak in; the "9:00"
    // case fails because "23:59" < "9:00" when compared as text.
    if (c.settings) c.settings(settings);
    EXPECT_EQ(Run(c.moment), Expect(c.moment.substr(0, 10), c.jobs));
  }
  // DBPath is set in every case, so no pass sends the missing-folder report.
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(SchedulerTest, BackupsAndTheRetentionPassHoldTheBackupWorkLockAndLetItGoAfter) {
  fakes::TempDir home;
  NativeFileSystem fs;
  BackupWorkLock work_lock(fs, home.dir());
  // A second scheduler over the same fakes, this time holding the file lock created in a temporary
  // home folder.
  Scheduler locking{settings, state, clock, log, reports, jobs, keypart, &diagnostics, &work_lock};
  // A command beside the service tries the lock as the jobs run.
  std::vector<bool> free_during_jobs;
  jobs.during_jobs = [&] { free_during_jobs.push_back(work_lock.Try().lock != nullptr); };
  clock.readings = {At("2024-03-15 17:00")};

  locking.RunSchedule(tally);

  // Both readings are false: the lock held by RunSchedule blocks another taker during the full
  // backup and during the retention pass.
  EXPECT_EQ(free_during_jobs, (std::vector<bool>{false, false}));  // the full backups, retention
  // The lock is held in a local of RunSchedule, so it is free again once the pass returns.
  EXPECT_NE(work_lock.Try().lock, nullptr);
}

TEST_F(SchedulerTest, KeyPartTakesTheWeekdayFromAThirdReading) {
  // Today is read just before midnight on Monday; the time and then the weekday after it.
  clock.readings = {At("2024-03-11 23:59"), At("2024-03-12 00:00"), At("2024-03-12 00:00")};
  settings.KeyTime = "00:00";
  settings.IncBTime = "00:00";

  scheduler.RunSchedule(tally);

  // The Monday differential uses today's date; KeyPart runs on the Tuesday reading.
  EXPECT_EQ(calls.calls,
            Expect("2024-03-11", {"Inc 2024-03-11", "KeyPart 2 2024-03-11 BRAXONVILLE01",
                                  "KeyPart 2 2024-03-11 QUENDALIST"}));
}

TEST_F(SchedulerTest, MissingDatabaseFolderIsReportedAndTheScheduleGoesOn) {
  settings.DBPath = "";

  const Calls run = Run("2024-03-15 17:00");

  Calls expected = {"LogEvent |DB Path 지정안되어 있슴"};
  const Calls rest = Expect("2024-03-15", {"Full 2024-03-15"});
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(run, expected);
  // The report goes out before the check that the schedule can run, and once per pass.
  EXPECT_EQ(reports.reports, (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "", "008", ""}}));
}

TEST_F(SchedulerTest, StopsSilentlyWithoutBackupFolderOrDatabases) {
  settings.BKPath = "";
  // SchedulesJobs fails, so the pass returns before the trim and records nothing.
  EXPECT_TRUE(Run("2024-03-15 17:00").empty());

  settings = DefaultSchedule();
  settings.BackupDB = {"", "", "", "", "", ""};
  EXPECT_TRUE(Run("2024-03-15 17:00").empty());
  EXPECT_TRUE(reports.reports.empty());

  // Without either folder the "008" report still goes out on every pass, and that is all.
  settings = DefaultSchedule();
  settings.BKPath = "";
  settings.DBPath = "";
  // DBPath is checked before SchedulesJobs, so the log line is still written, but nothing after it
  // runs.
  EXPECT_EQ(Run("2024-03-15 17:00"), (Calls{"LogEvent |DB Path 지정안되어 있슴"}));
  EXPECT_EQ(Run("2024-03-15 17:30"), (Calls{"LogEvent |DB Path 지정안되어 있슴"}));
  EXPECT_EQ(reports.reports.size(), 2u);
}

TEST_F(SchedulerTest, AnErrorFromAJobEndsThePass) {
  jobs.fail_full = true;
  EXPECT_THROW(Run("2024-03-15 17:00"), ArdenkeepError);
  // The exception leaves RunSchedule untouched: there are no differential, KeyPart or delete
  // entries after "Full".
  EXPECT_EQ(calls.calls, (Calls{"TrimFileLog 2024-03-15", "Full 2024-03-15"}));
}

TEST_F(SchedulerTest, ALogFileThatCannotBeTrimmedCostsOneLineAndNoBackup) {
  // The fake's trim throws. Scheduler::TrimFileLog catches it, writes one diagnostics line and
  // goes on to the jobs.
  log.fail_trim = true;
  EXPECT_EQ(Run("2024-03-15 17:00"), Expect("2024-03-15", {"Full 2024-03-15"}));
  EXPECT_EQ(diagnostics.str(),
            "ardenkeep: the log file was not trimmed: Cannot write the log file "
            "/home/Ardenkeep.Log\n");
  // The next pass tries the trim again.
  EXPECT_EQ(Run("2024-03-15 17:30"), Expect("2024-03-15", {"Full 2024-03-15"}));
}

// A schedule under which no backup can ever run, and the first reason; a full backup on any day
// of the month or any weekday, from any time a clock reaches, is a schedule that runs.
TEST(NoBackupCause, NamesTheFirstReasonNoBackupCanEverRun) {
  const struct Case {
    const char* what;
    std::function<void(Settings&)> change;
    std::string cause;
  } cases[] = {
      {"the built-in schedule", [](Settings&) {}, ""},
      {"the 31st",
       [](Settings& s) {
         // The probe goes up to day 31, so the last day of the month is still found: "31" is due
         // at 23:59, which is after "17:00".
         s.FullType = "1";
         s.FullDay = {"", "", "31"};
       },
       ""},
      {"every day at 23:59",
       [](Settings& s) {
         s.FullType = "3";
         // The probe checks at exactly 23:59, and `>=` accepts an equal time, so this schedule
         // counts as able to run.
         s.FullTime = "23:59";
       },
       ""},
      {"no database", [](Settings& s) { s.BackupDB.fill(""); },
       "no database is set (BackupDB1 to BackupDB6)"},
      {"no backup folder", [](Settings& s) { s.BKPath.clear(); },
       "no backup folder is set (BKPath)"},
      {"no full type", [](Settings& s) { s.FullType.clear(); },
       "no full backup is ever due (FullType \"\", days \"금\", FullTime \"17:00\")"},
      {"no day of the type", [](Settings& s) { s.FullType = "1"; },
       "no full backup is ever due (FullType \"1\", days \"금\", FullTime \"17:00\")"},
      {"a time never reached", [](Settings& s) { s.FullTime = "9:00"; },
       "no full backup is ever due (FullType \"2\", days \"금\", FullTime \"9:00\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the defaults, so exactly one change decides its reason.
    Settings settings = DefaultSchedule();
    c.change(settings);
    EXPECT_EQ(NoBackupCause(settings), c.cause);
  }
}

TEST(BackupDays, WeekdayNamesFollowThePlatformNumbering) {
  const char* names[] = {"일", "월", "화", "수", "목", "금", "토"};
  for (int weekday = 1; weekday <= 7; ++weekday)
    EXPECT_EQ(WeekdayName(weekday), names[weekday - 1]);
  // 2024-03-10 was a Sunday.
  for (int i = 0; i < 7; ++i) {
    // This gives "2024-03-10" to "2024-03-16", Sunday through Saturday, which lines up with
    // names[0] to names[6].
    const std::string day = "2024-03-1" + std::to_string(i);
    // A one-element array passed as the span of days: the setting holds only that weekday's name.
    const std::array<std::string, 1> setting = {names[i]};
    EXPECT_TRUE(IsBackupDay("2", setting, day)) << day;
  }
}

}  // namespace
}  // namespace ardenkeep

/*
 * Tests the status command end to end against a real temporary home folder. Each test writes
 * settings through SettingsFile, backup files into a backup folder and tick records through
 * StatusFileWriter. It then checks either the StatusReport that CollectStatus builds, or the text
 * and JSON that StatusCommand, WriteStatusText and WriteStatusJson render from it. The fixture's
 * folder, settings file and status file persist across the cases of one test, so table-driven
 * tests delete what they need at the top of each case. FaultyFileSystem wraps the native file
 * system to make chosen reads or writes fail, and a final test checks JSON escaping and layout on
 * its own.
 */
#include "app/status/status_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/status/json_text.h"
#include "app/status/status_file.h"
#include "platform/native_file_system.h"
#include "restore_test/restore_test_record.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

// Parses a "YYYY-MM-DD HH:MM" text. A text that does not parse fails the current test through
// EXPECT_TRUE but still returns the default-constructed LocalTime, so the test carries on with it.
LocalTime At(const std::string& text) {
  LocalTime t;
  EXPECT_TRUE(ParseDateMinutes(text, t)) << text;
  return t;
}

// Gives each test a fresh temp home folder and a settings file inside it. The members are declared
// in the order they must be built, because settings is constructed from fs and home.dir().
class StatusTest : public ::testing::Test {
 protected:
  // Routes a setting to its section: Name, ID, Password, DBPath and every key starting with
  // BackupDB go to DBServer, and all others go to Ardenkeep. For example, BackupDB2 lands in
  // DBServer and Save in Ardenkeep. A failing ASSERT_TRUE here only returns from this helper, not
  // from the calling test.
  void Set(const std::string& key, const std::string& value) {
    const bool db_server = key == "Name" || key == "ID" || key == "Password" ||
                           key.starts_with("BackupDB") || key == "DBPath";
    ASSERT_TRUE(settings.Write(db_server ? "DBServer" : "Ardenkeep", key, value));
  }
  // Creates the backup folder if needed and writes the file. The default content is six bytes,
  // which is why files touched without data show as 6 bytes.
  void Touch(const std::string& name, const std::string& data = "backup") {
    std::filesystem::create_directories(home.File("backup"));
    fakes::WriteWholeFile(home.File("backup/" + name), data);
  }
  // A tick that ended at `ended`: ten minutes before the tests' usual now unless told.
  void RecordTick(TickOutcome outcome, int failures, const std::string& ended = "2024-03-15 08:50",
                  const std::string& low_disk_space = "") {
    StatusFileWriter writer(fs, home.dir(), &diagnostics);
    TickRecord record;
    // The three times are equal, so the recorded tick has no length and its age is measured from
    // `ended` alone.
    record.running_since = record.started = record.ended = At(ended);
    record.outcome = outcome;
    record.job_failures = failures;
    record.low_disk_space = low_disk_space;
    writer.RecordTick(record);
  }
  // Uses the same empty default password that every StatusCommand call in these tests passes.
  StatusReport Collect(const std::string& now) {
    return CollectStatus(fs, home.dir(), "", At(now));
  }

  fakes::TempDir home;
  NativeFileSystem fs;
  SettingsFile settings{fs, home.dir()};
  // Collects the one-line messages StatusFileWriter prints when it cannot write. Tests that expect
  // silence check that it stays empty.
  std::ostringstream diagnostics;
};

// Round trip through the status file: times come back with seconds added, the outcome comes back
// as words, and the exit status is derived from the outcome and failure count (jobs reached with 2
// failures gives 4).
TEST_F(StatusTest, TheStatusFileGivesBackWhatTheTickRecorded) {
  TickRecord record;
  record.started = At("2024-03-15 17:00");
  record.ended = At("2024-03-15 17:05");
  record.stages = {"transport mode", "monitor probe", "schedule"};
  record.outcome = TickOutcome::kJobsReached;
  record.jobs_done = 2;
  record.job_failures = 2;
  // A line break would end the entry and start a false one; '=' belongs to the text.
  record.failures = {"StockHollow: Full Backup Fail!!!", "Sales: KeyPart 정리 Exception: a=b\nc"};
  record.low_disk_space = "/srv/backup";
  StatusFileWriter(fs, home.dir(), &diagnostics).RecordTick(record);

  const StatusFileRead read = ReadStatusFile(fs, home.dir());
  ASSERT_EQ(read.status, StatusFileRead::Status::kRead) << read.error;
  EXPECT_EQ(read.tick.started, "2024-03-15 17:00:00");
  EXPECT_EQ(read.tick.ended, "2024-03-15 17:05:00");
  EXPECT_EQ(read.tick.stages, record.stages);
  EXPECT_EQ(read.tick.outcome, "jobs reached");
  EXPECT_EQ(read.tick.exit_status, 4);
  EXPECT_EQ(read.tick.jobs_done, 2);
  EXPECT_EQ(read.tick.job_failures, 2);
  // The line break in the second failure reads back as a space, so the entry stays on one line.
  // The second '=' survives as part of the text.
  EXPECT_EQ(read.tick.failures, (std::vector<std::string>{"StockHollow: Full Backup Fail!!!",
                                                          "Sales: KeyPart 정리 Exception: a=b c"}));
  // log_sink is never set on the record above, yet it reads back as "table".
  EXPECT_EQ(read.tick.log_sink, "table");
  EXPECT_EQ(read.tick.low_disk_space, "/srv/backup");
  EXPECT_EQ(diagnostics.str(), "");
}

// A job that counts its failure without a text (one counted as ++JobFailures) still shows.
TEST_F(StatusTest, TheLastTicksFailuresAreListedAndCountedFailuresWithoutTextToo) {
  TickRecord record;
  record.ended = At("2024-03-15 08:50");
  record.outcome = TickOutcome::kJobsReached;
  record.job_failures = 2;
  record.failures = {"StockHollow: Backup Verify Fail!!! /srv/backup/StockHollow(20240315).ful"};
  StatusFileWriter(fs, home.dir(), &diagnostics).RecordTick(record);

  std::ostringstream out, err;
  // The tick failed, but the missing full backup still decides the exit status, as in the "both"
  // case of ExitStatusTellsTheFirstCause.
  EXPECT_EQ(StatusCommand(fs, home.dir(), "", At("2024-03-15 09:00"), false, out, err),
            kStatusNoRecentFull);
  // There are two counted failures but only one text: the text is listed and the rest is summed up
  // as "1 more". Jobs done is 0 because the record never sets jobs_done.
  EXPECT_NE(out.str().find("  jobs done: 0, failed: 2\n"
                           "    failed: StockHollow: Backup Verify Fail!!! "
                           "/srv/backup/StockHollow(20240315).ful\n"
                           "    failed: 1 more (their events are in the log)\n"),
            std::string::npos)
      << out.str();
}

// Checks the exit status the reader derives. Jobs reached is 0 with no failures and 4 with one;
// ended early is 3; jobs not reached and no backup can run are both 5. All cases share one home
// folder, so each case expects to read back only the tick it just recorded.
TEST_F(StatusTest, TheRecordedExitStatusIsWhatRunOnceGives) {
  const struct {
    TickOutcome outcome;
    int failures;
    int exit_status;
  } cases[] = {{TickOutcome::kJobsReached, 0, 0},
               {TickOutcome::kJobsReached, 1, 4},
               {TickOutcome::kEndedEarly, 0, 3},
               {TickOutcome::kJobsNotReached, 0, 5},
               {TickOutcome::kNoBackupCanRun, 1, 5}};
  for (const auto& c : cases) {
    RecordTick(c.outcome, c.failures);
    EXPECT_EQ(ReadStatusFile(fs, home.dir()).tick.exit_status, c.exit_status);
  }
}

TEST_F(StatusTest, AStatusFileThatCannotBeWrittenCostsOneLineAndNothingElse) {
  fakes::FaultyFileSystem faulty(fs);
  // The key must equal the path the writer opens, which the expected message shows to be
  // home.dir() followed by kStatusFileName.
  faulty.fail_writes.insert(home.dir() + kStatusFileName);
  StatusFileWriter(faulty, home.dir(), &diagnostics).RecordTick(TickRecord{});
  EXPECT_EQ(diagnostics.str(),
            "ardenkeep: the status file " + home.dir() + kStatusFileName + " was not written\n");
  // Reads through the unwrapped fs, so the check sees what is really on disk: no file at all.
  EXPECT_EQ(ReadStatusFile(fs, home.dir()).status, StatusFileRead::Status::kMissing);

  // ExitStatus holds a non-number here, which makes the file kUnreadable rather than kMissing.
  fakes::WriteWholeFile(home.File(kStatusFileName), "[LastTick]\nExitStatus=zero\n");
  EXPECT_EQ(ReadStatusFile(fs, home.dir()).status, StatusFileRead::Status::kUnreadable);
}

// When each job is next due comes from the scheduler's own rules; the cases cover a job due
// now, one done for today, a monthly day, a time that never matches and KeyPart's week.
TEST_F(StatusTest, NextDueTimesFollowTheScheduler) {
  // Take the built-in schedule on Friday 2024-03-15 at 18:10. With no file, the full backup is
  // overdue, so its next due time is now itself. With StockHollow(20240315).ful present, it moves
  // to the next Friday, 2024-03-22 17:00, while the differential stays at Saturday 17:00. FullDay1
  // 31 seen on 1 April skips April and lands on 2024-05-31. A nullopt expectation means that kind
  // is never due.
  const struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> files;
    std::string now;
    std::optional<std::string> full, differential, keypart;
    // True only in the case where now falls inside KeyPart's window.
    bool keypart_now = false;
  } cases[] = {
      // The built-in schedule: full on Fridays, differentials on the other days, at 17:00.
      // 2024-03-15 is a Friday.
      {"before the time",
       {},
       {},
       "2024-03-15 09:00",
       "2024-03-15 17:00",
       "2024-03-16 17:00",
       std::nullopt},
      {"past the time, not done",
       {},
       {},
       "2024-03-15 18:10",
       "2024-03-15 18:10",
       "2024-03-16 17:00",
       std::nullopt},
      {"past the time, done",
       {},
       {"StockHollow(20240315).ful"},
       "2024-03-15 18:10",
       "2024-03-22 17:00",
       "2024-03-16 17:00",
       std::nullopt},
      {"the 31st of a month that has one",
       {{"FullType", "1"}, {"FullDay1", "31"}, {"FullTime", "02:00"}},
       {},
       "2024-04-01 09:00",
       "2024-05-31 02:00",
       std::nullopt,
       std::nullopt},
      {"a time that never matches",
       {{"FullType", "3"}, {"FullTime", "7:00"}},
       {},
       "2024-03-15 09:00",
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"a database that takes no part in KeyPart",
       {{"BackupDB2", "Sales"}},
       {},
       "2024-03-11 09:00",
       "2024-03-15 17:00",
       "2024-03-11 17:00",
       std::nullopt},
      {"KeyPart inside its window",
       {{"BackupDB1", "BRAXONVILLE01"}},
       {},
       "2024-03-12 10:00",
       "2024-03-15 17:00",
       "2024-03-12 17:00",
       "2024-03-19 01:00",
       true},
      {"KeyPart on the Monday before",
       {{"BackupDB1", "BRAXONVILLE01"}},
       {},
       "2024-03-11 09:00",
       "2024-03-15 17:00",
       "2024-03-11 17:00",
       "2024-03-12 01:00"},
      {"no backup folder",
       {{"FullType", "3"}, {"FullTime", "00:00"}, {"BKPath", ""}},
       {},
       "2024-03-15 09:00",
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  // Every case starts with no settings file and no backup folder. BKPath is set before the case's
  // own settings so a case can override it; the last case empties it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(settings.path());
    std::filesystem::remove_all(home.File("backup"));
    Set("BKPath", home.File("backup"));
    for (const auto& [key, value] : c.settings) Set(key, value);
    for (const std::string& name : c.files) Touch(name);

    const StatusReport report = Collect(c.now);
    ASSERT_FALSE(report.databases.empty());
    // The last database is the one a case adds through BackupDB2 or BackupDB1, so the expectations
    // are about that database whenever a case sets one.
    const DatabaseStatus& db = report.databases.back();
    EXPECT_EQ(db.next_full, c.full);
    EXPECT_EQ(db.next_differential, c.differential);
    EXPECT_EQ(db.next_keypart, c.keypart);
    EXPECT_EQ(db.keypart_offered_now, c.keypart_now);
  }
}

TEST_F(StatusTest, NewestBackupsRestoreChainAndRetention) {
  Set("BKPath", home.File("backup"));
  Set("Save", "1");  // 7 days
  Set("BackupDB2", "Sales");
  Set("BackupDB3", "Sales(2023)");
  Set("BackupDB4", "Empty");
  Touch("StockHollow(20240301).ful");
  // Ten bytes, checked below as the newest full backup's size.
  Touch("StockHollow(20240310).ful", "0123456789");
  Touch("StockHollow(20240309).inc");  // before the newest full: no part of its chain
  Touch("StockHollow(20240311).inc", "12345");
  // Sales's newest full is past the period; another database's name is never Sales's.
  Touch("Sales(20240301).ful");
  Touch("Sales(2023)(20240314).ful");
  // A lower-case name and an upper-case extension still count as Sales's differential, so name
  // matching ignores case.
  Touch("sales(20240310).INC");
  // The ".part" ending keeps this file from counting: Sales's newest full stays the 20240301 one.
  Touch("Sales(20240314).ful.part");

  const StatusReport report = Collect("2024-03-15 09:00");
  ASSERT_EQ(report.databases.size(), 4u);
  const DatabaseStatus& stock = report.databases[0];
  ASSERT_TRUE(stock.newest_full);
  EXPECT_EQ(stock.newest_full->name, "StockHollow(20240310).ful");
  EXPECT_EQ(stock.newest_full->date, "2024-03-10");
  EXPECT_EQ(stock.newest_full->size, 10u);
  ASSERT_TRUE(stock.newest_differential);
  EXPECT_EQ(stock.newest_differential->size, 5u);
  // The chain is the newest full backup plus the differentials dated from its day on; the 20240309
  // file is left out.
  EXPECT_EQ(stock.restore_chain,
            (std::vector<std::string>{"StockHollow(20240310).ful", "StockHollow(20240311).inc"}));
  EXPECT_TRUE(stock.full_in_retention);

  const DatabaseStatus& sales = report.databases[1];
  EXPECT_EQ(sales.newest_full->name, "Sales(20240301).ful");
  EXPECT_EQ(sales.newest_differential->name, "sales(20240310).INC");
  // Sales's only full backup, dated 2024-03-01, is before the period's start of 2024-03-08.
  EXPECT_FALSE(sales.full_in_retention);
  // Sales(2023)'s 2024-03-14 full backup is its own and inside the period.
  EXPECT_TRUE(report.databases[2].full_in_retention);
  // Empty has no files: no newest full backup, an empty chain and nothing in retention.
  EXPECT_FALSE(report.databases[3].newest_full);
  EXPECT_TRUE(report.databases[3].restore_chain.empty());
  EXPECT_FALSE(report.databases[3].full_in_retention);
  // 2024-03-15 minus the 7 days of Save 1 gives a period starting 2024-03-08.
  EXPECT_EQ(report.retention_from, "2024-03-08");
  EXPECT_NE(std::ranges::find(report.schedule_words,
                              "Retention: 7 days (Save 1): files dated before 2024-03-08 are "
                              "deleted, except each database's newest full backup and the "
                              "differentials from its day on, and the full backup that each "
                              "differential kept restores on top of."),
            report.schedule_words.end())
      << ::testing::PrintToString(report.schedule_words);
}

// A full backup on one day of the month (at midnight) whose last due day is each case's own, so
// that only the cases about it meet a due backup without its file.
TEST_F(StatusTest, ExitStatusTellsTheFirstCause) {
  // A tick to record, by default ten minutes before now with no low-disk warning.
  struct Tick {
    TickOutcome outcome;
    int failures;
    std::string ended = "2024-03-15 08:50";
    std::string low_disk_space = "";
  };
  // save is Save and full_day is FullDay1, the one day of the month the full backup runs. A
  // nullopt tick means no status file, and first_problem is a prefix of the first problem's text.
  // Worked allowance: 2 × 1800 + 60 = 3660 s. A tick ending 07:58 is 3720 s before 09:00 and
  // counts as too old; one ending 07:59 is exactly 3660 s and passes. A full backup dated
  // 2024-03-08 equals the period's first day and counts as inside.
  const struct Case {
    const char* what;
    std::string save;
    std::string full_day;
    std::vector<std::string> files;
    std::optional<Tick> tick;
    int exit_status;
    std::string first_problem;
  } cases[] = {
      {"all well",
       "1",
       "14",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsReached, 0},
       0,
       ""},
      {"no full backup",
       "1",
       "14",
       {"StockHollow(20240314).inc"},
       Tick{TickOutcome::kJobsReached, 0},
       kStatusNoRecentFull,
       "StockHollow has no full backup inside the retention period"},
      {"the full backup is past the period",
       "1",
       "07",
       {"StockHollow(20240307).ful"},
       Tick{TickOutcome::kJobsReached, 0},
       kStatusNoRecentFull,
       "StockHollow has no full backup"},
      {"the full backup is on the period's first day",
       "1",
       "08",
       {"StockHollow(20240308).ful"},
       Tick{TickOutcome::kJobsReached, 0},
       0,
       ""},
      {"files kept for ever: a full backup past any period",
       "0",
       "01",
       {"StockHollow(20240301).ful"},
       Tick{TickOutcome::kJobsReached, 0},
       0,
       ""},
      {"a failed job",
       "1",
       "14",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsReached, 1},
       kStatusLastTickFailed,
       "the last tick did not succeed: jobs reached, exit status 4"},
      {"no SQL Server",
       "1",
       "14",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsNotReached, 0},
       kStatusLastTickFailed,
       "the last tick did not succeed"},
      {"no tick yet",
       "1",
       "14",
       {"StockHollow(20240314).ful"},
       std::nullopt,
       kStatusNoTickRecorded,
       "no tick on record"},
      {"both",
       "1",
       "14",
       {},
       Tick{TickOutcome::kEndedEarly, 0},
       kStatusNoRecentFull,
       "StockHollow has no full backup"},
      // The service stopped: its last tick is older than 2 x 1800 + 60 s. That is the cause of
      // the missing backups after it, so it comes first.
      {"the last tick is too old",
       "1",
       "14",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsReached, 0, "2024-03-15 07:58"},
       kStatusNotKeepingUp,
       "the last tick ended 2024-03-15 07:58:00, more than 2 × TimerInt + 60 s (3660 s) ago: "
       "the service is not running"},
      {"the last tick just inside its allowance",
       "1",
       "14",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsReached, 0, "2024-03-15 07:59"},
       0,
       ""},
      {"the last tick before the backup of today",
       "1",
       "15",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsReached, 0, "2024-03-14 09:00"},
       kStatusNotKeepingUp,
       "the last tick ended 2024-03-14 09:00:00"},
      {"a due full backup without its file",
       "1",
       "15",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsReached, 0},
       kStatusNotKeepingUp,
       "the full backup of StockHollow due 2024-03-15 00:00 has no file"},
      {"the last tick warned of low disk space",
       "1",
       "14",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kJobsReached, 0, "2024-03-15 08:50", "/srv/backup"},
       kStatusNotKeepingUp,
       "the last tick warned that the file system of /srv/backup has less than 3072 MiB free"},
      {"a schedule with no full backup",
       "1",
       "",
       {"StockHollow(20240314).ful"},
       Tick{TickOutcome::kNoBackupCanRun, 0},
       kStatusNotKeepingUp,
       "no backup can ever run: no full backup is ever due (FullType \"1\", days \"\", FullTime "
       "\"00:00\")"},
      // A file dated after today stands for no backup at all.
      {"only a full backup dated in the future",
       "1",
       "14",
       {"StockHollow(20300101).ful"},
       Tick{TickOutcome::kJobsReached, 0},
       kStatusNoRecentFull,
       "StockHollow has no full backup"},
  };
  // Each case removes the backup folder and the status file. It rewrites every setting it uses
  // rather than deleting the settings file, so each value from the previous case is overwritten.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(home.File("backup"));
    std::filesystem::remove(home.File(kStatusFileName));
    Set("Save", c.save);
    Set("FullType", "1");
    Set("FullDay1", c.full_day);
    Set("FullTime", "00:00");
    Set("BKPath", home.File("backup"));
    for (const std::string& name : c.files) Touch(name);
    if (c.tick)
      RecordTick(c.tick->outcome, c.tick->failures, c.tick->ended, c.tick->low_disk_space);

    std::ostringstream out, err;
    EXPECT_EQ(StatusCommand(fs, home.dir(), "", At("2024-03-15 09:00"), false, out, err),
              c.exit_status);
    // The text rendering carries the exit status after "Result: ".
    EXPECT_NE(out.str().find("Result: " + std::to_string(c.exit_status)), std::string::npos)
        << out.str();
    // Collected a second time to look at the ordered problems; the first one is what each case
    // ties to the expected exit status.
    const StatusReport report = Collect("2024-03-15 09:00");
    if (c.first_problem.empty()) {
      // gtest streams the message only when the expectation fails, that is when problems is
      // non-empty, so problems[0] is never read on an empty list.
      EXPECT_TRUE(report.problems.empty()) << report.problems[0].text;
    } else {
      ASSERT_FALSE(report.problems.empty());
      EXPECT_TRUE(report.problems[0].text.starts_with(c.first_problem)) << report.problems[0].text;
      // The text rendering puts the first problem right under the "Problems" heading, indented by
      // two spaces.
      EXPECT_NE(out.str().find("Problems\n  " + c.first_problem), std::string::npos) << out.str();
    }
  }
}

// A backup file dated after today (a run with a pretended date, a clock that jumped ahead) is
// never the newest: it would hide every backup that fails from now on.
TEST_F(StatusTest, FilesDatedInTheFutureAreShownApartAndCountForNothing) {
  Set("BKPath", home.File("backup"));
  Touch("StockHollow(20240310).ful");
  Touch("StockHollow(20300101).ful");
  Touch("StockHollow(20240316).inc");
  Touch("StockHollow(20240315).inc");

  // Now is 2024-03-15, so the 20240316 and 20300101 files are in the future, while the 20240315
  // file, dated today, still counts.
  const StatusReport report = Collect("2024-03-15 09:00");
  const DatabaseStatus& db = report.databases[0];
  EXPECT_EQ(db.newest_full->name, "StockHollow(20240310).ful");
  EXPECT_EQ(db.newest_differential->name, "StockHollow(20240315).inc");
  EXPECT_EQ(db.restore_chain,
            (std::vector<std::string>{"StockHollow(20240310).ful", "StockHollow(20240315).inc"}));
  // Listed in ascending order, so 20240316 comes before 20300101.
  EXPECT_EQ(db.dated_in_the_future,
            (std::vector<std::string>{"StockHollow(20240316).inc", "StockHollow(20300101).ful"}));
  std::ostringstream out;
  WriteStatusText(report, out);
  EXPECT_NE(out.str().find("    dated in the future, not counted: StockHollow(20300101).ful\n"),
            std::string::npos)
      << out.str();
}

// The last restore test of each database, from the restore test's own file, in text and JSON; a
// failed one is a problem of its own, and the next one is shown while the test is on.
TEST_F(StatusTest, TheLastRestoreTestOfEachDatabaseIsShownAndAFailedOneIsAProblem) {
  Set("BackupDB2", "Pixelhold");
  Set("RestoreTest", "1");
  Set("RestoreTestDay", "일");
  Set("RestoreTestTime", "03:00");
  // Writes outcomes into the restore test's own file in the home folder, which CollectStatus reads
  // back.
  RestoreTestRecord record(fs, home.dir());
  // The fields in order are database, time, passed and reason.
  record.KeepOutcome({"StockHollow", "2024-03-10 03:00:09", true, ""});
  record.KeepOutcome({"Pixelhold", "2024-03-10 03:05:40", false, "DBCC CHECKDB found errors: x"});

  // 2024-03-15 is a Friday; the next Sunday is 2024-03-17.
  const StatusReport report = Collect("2024-03-15 09:00");
  ASSERT_EQ(report.databases.size(), 2u);
  EXPECT_EQ(report.databases[0].last_restore_test,
            (RestoreTestOutcome{"StockHollow", "2024-03-10 03:00:09", true, ""}));
  // Derived from RestoreTestDay and RestoreTestTime, because RestoreTest is 1.
  EXPECT_EQ(report.databases[0].next_restore_test, "2024-03-17 03:00");
  EXPECT_EQ(report.databases[1].last_restore_test->reason, "DBCC CHECKDB found errors: x");
  ASSERT_FALSE(report.problems.empty());
  const auto failed = std::find_if(report.problems.begin(), report.problems.end(), [](auto& p) {
    return p.text.starts_with("the restore test of Pixelhold");
  });
  ASSERT_NE(failed, report.problems.end());
  EXPECT_EQ(failed->text,
            "the restore test of Pixelhold on 2024-03-10 03:05:40 failed: DBCC CHECKDB found "
            "errors: x");
  // A failed restore test carries kStatusNotKeepingUp as its exit status.
  EXPECT_EQ(failed->exit_status, kStatusNotKeepingUp);

  std::ostringstream text, json;
  WriteStatusText(report, text);
  EXPECT_NE(text.str().find("    last restore test:    2024-03-10 03:00:09 OK\n"
                            "    next restore test:    2024-03-17 03:00\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("    last restore test:    2024-03-10 03:05:40 failed: DBCC CHECKDB "
                            "found errors: x\n"),
            std::string::npos);
  WriteStatusJson(report, json);
  // In JSON, a passed test is written as "OK" and a failed one as "Fail" with its reason.
  for (const char* member : {R"("restore_test": {)", R"("date": "2024-03-10 03:00:09")",
                             R"("outcome": "OK")", R"("next": "2024-03-17 03:00")",
                             R"("outcome": "Fail")", R"("reason": "DBCC CHECKDB found errors: x")"})
    EXPECT_NE(json.str().find(member), std::string::npos) << member << "\n" << json.str();

  // Off: nothing is offered, what was found stays shown.
  Set("RestoreTest", "0");
  // With the test off no next time is offered, but the last outcome is still read from its file.
  EXPECT_EQ(Collect("2024-03-15 09:00").databases[0].next_restore_test, std::nullopt);
  EXPECT_TRUE(Collect("2024-03-15 09:00").databases[0].last_restore_test->passed);
}

// The administrator's copies are listed with their database, oldest first, and are neither the
// newest backup nor part of the restore chain; a copy of a database in no slot is listed apart.
TEST_F(StatusTest, TheAdministratorsCopiesAreListedAndCountForNothing) {
  Set("BKPath", home.File("backup"));
  Set("Save", "1");
  Set("BackupDB2", "Sales(2023)");
  Touch("StockHollow(20240310).ful");
  // A date-and-time stamp followed by ".copy" marks an administrator's copy; the ".inc" ending
  // makes it a differential.
  Touch("StockHollow(20240314-101500).copy.inc", "12345");
  // Upper-case COPY and FUL and a lower-case database name still count as a full copy of
  // StockHollow.
  Touch("stockhollow(20240101-090000).COPY.FUL", "0123456789");
  Touch("Sales(2023)(20240315-080000).copy.ful");
  // Other is in no BackupDB slot, so its copy goes to other_copies.
  Touch("Other(20240312-235959).copy.ful");
  Touch("StockHollow(20240314).copy.ful");  // no time: not a copy

  const StatusReport report = Collect("2024-03-15 09:00");
  const DatabaseStatus& stock = report.databases[0];
  // Two copies, oldest first: the 2024-01-01 copy comes before the 2024-03-14 one.
  ASSERT_EQ(stock.copies.size(), 2u);
  EXPECT_EQ(stock.copies[0].name, "stockhollow(20240101-090000).COPY.FUL");
  EXPECT_EQ(stock.copies[0].taken, "2024-01-01 09:00:00");
  EXPECT_FALSE(stock.copies[0].differential);
  EXPECT_EQ(stock.copies[0].size, 10u);
  EXPECT_EQ(stock.copies[1].name, "StockHollow(20240314-101500).copy.inc");
  EXPECT_TRUE(stock.copies[1].differential);
  EXPECT_EQ(stock.newest_full->name, "StockHollow(20240310).ful");
  // The copy.inc file is not taken as the newest differential, so the chain is the full backup
  // alone.
  EXPECT_FALSE(stock.newest_differential);
  EXPECT_EQ(stock.restore_chain, std::vector<std::string>{"StockHollow(20240310).ful"});
  ASSERT_EQ(report.databases[1].copies.size(), 1u);
  EXPECT_EQ(report.databases[1].copies[0].database, "Sales(2023)");
  // Sales(2023) has only a copy, so it has no newest full backup.
  EXPECT_FALSE(report.databases[1].newest_full);
  ASSERT_EQ(report.other_copies.size(), 1u);
  EXPECT_EQ(report.other_copies[0].name, "Other(20240312-235959).copy.ful");

  std::ostringstream text;
  WriteStatusText(report, text);
  // The 5 bytes come from "12345"; Other's 6 bytes come from Touch's default content.
  for (const std::string line :
       {"    copy (never deleted): StockHollow(20240314-101500).copy.inc  differential  "
        "2024-03-14 10:15:00  5 bytes\n",
        "  copies of other databases (never deleted):\n"
        "    Other(20240312-235959).copy.ful  full  2024-03-12 23:59:59  6 bytes\n"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << text.str();
  std::ostringstream json;
  WriteStatusJson(report, json);
  // The copy's database name is kept as the file spells it: "stockhollow", in lower case.
  for (const std::string member : {R"("copies": [
        {
          "file": "stockhollow(20240101-090000).COPY.FUL",
          "database": "stockhollow",
          "kind": "full",
          "taken": "2024-01-01 09:00:00",
          "size": 10
        },)",
                                   R"("other_copies": [
    {
      "file": "Other(20240312-235959).copy.ful",)"})
    EXPECT_NE(json.str().find(member), std::string::npos) << member << json.str();
}

TEST_F(StatusTest, ThePasswordIsNeverShownAndAnUnreadableSettingsFileIsAnError) {
  Set("Password", "s3cret-pw");
  for (const bool json : {false, true}) {
    std::ostringstream out, err;
    // The password comes from the settings file, not from the empty default password passed here.
    StatusCommand(fs, home.dir(), "", At("2024-03-15 09:00"), json, out, err);
    EXPECT_EQ(out.str().find("s3cret-pw"), std::string::npos);
    // Both renderings show the password masked as eight asterisks.
    EXPECT_NE(out.str().find("********"), std::string::npos);
  }

  fakes::FaultyFileSystem faulty(fs);
  faulty.fail_reads.insert(settings.path());
  std::ostringstream out, err;
  EXPECT_EQ(StatusCommand(faulty, home.dir(), "", At("2024-03-15 09:00"), true, out, err),
            kStatusUnreadable);
  // Even with json set to true, nothing is written to out before the error.
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("cannot read settings file"), std::string::npos) << err.str();
}

TEST(JsonTest, WritesEscapedTextsAndNestedValues) {
  EXPECT_EQ(JsonString("a\"b\\c\nd\te\x01 한글"), R"("a\"b\\c\nd\te\u0001 한글")");
  // Bytes outside well-formed UTF-8 become the character of their number: a lone Latin-1 byte,
  // a cut-off sequence, an overlong form and a surrogate, each beside text that stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xe9", R"("caf\u00e9")"},       {"\xed\x95 \xed\x95\x9c", R"("\u00ed\u0095 한")"},
      {"\xc0\xaf/", R"("\u00c0\u00af/")"}, {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
      {"\xff\"", R"("\u00ff\"")"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << json;
  // Json() is null. The members are pairs kept in the order given, and the dump shows them in that
  // order.
  const Json doc = Json::Object{{"n", 3},
                                {"none", Json()},
                                {"list", Json::Array{Json(true), Json("x")}},
                                {"empty", Json::Array{}}};
  // Dump indents two spaces per level, puts each member and element on its own line, writes an
  // empty array as [] and ends with a newline.
  EXPECT_EQ(doc.Dump(),
            "{\n  \"n\": 3,\n  \"none\": null,\n  \"list\": [\n    true,\n    \"x\"\n  ],\n"
            "  \"empty\": []\n}\n");
}

}  // namespace
}  // namespace ardenkeep

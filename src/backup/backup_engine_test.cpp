/*
 * Tests of BackupEngine that run its full and differential passes against a scripted SQL server, a
 * real temporary folder behind a file system that can fake its free space, and fakes that record
 * events and reports. Each test scripts the server's answer per statement, by exact text, by
 * prefix or as a fallback, then runs one or more passes for the day "2024-03-15". It then compares
 * the statements sent, the events, the reports and the JobTally. Whether the day's file exists in
 * the folder decides which backups are due, so tests plant or remove files to choose the work.
 * BackupVerifyTest reuses the fixture with Verify on to check the RESTORE VERIFYONLY that follows
 * each backup the server took.
 */
#include "backup/backup_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "backup/log_clearing.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;
using Report = fakes::RecordingReportSender::Report;
using Event = fakes::RecordingEventLogger::Event;
using Lines = std::vector<std::string>;

// A real connect as the server sees it: the open and the three capability queries.
Lines Connect() {
  // The fake logs "<open>" when a connection opens and "<close>" when it is dropped. Every
  // expected log that begins with a connect builds on this list, so the capability queries are
  // spelled out only in kCapabilityQueries.
  Lines lines = {"<open>"};
  lines.insert(lines.end(), fakes::kCapabilityQueries.begin(), fakes::kCapabilityQueries.end());
  return lines;
}

// The parts are appended in the order given, so an expected log reads as it is sent: connect,
// clearing, backup, close.
Lines Join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The text must match the engine's query character for character, including the three spaces
// before "and". OnExact rules match only the whole statement, so any other spacing would make
// LogFiles miss, and the fallback in Server would answer with no rows.
std::string LogQuery(const std::string& db) {
  return "select name from sys.master_files where database_id = DB_ID('" + db +
         "')   and type_desc = 'LOG'";
}

// Members are built in declaration order, and the constructor body runs after all of them. The
// body's settings changes still reach sql and engine because both hold settings by reference. sql
// needs fake, values, settings and events, and engine needs sql and files, so their declarations
// must stay below those members.
class BackupEngineTest : public ::testing::Test {
 protected:
  BackupEngineTest() {
    // The folder is not created here: the first pass creates it, and tests that plant files create
    // it first.
    settings.BKPath = tmp.File("Data_Backup");
    settings.DBPath = "/var/opt/mssql/data";
    // Empty slots are skipped, so each pass has exactly two candidates, in slot order:
    // StockHollow, then Pixelhold.
    settings.BackupDB = {"StockHollow", "", "Pixelhold", "", "", ""};
    // A 2019 server takes the newer clearing, with the recovery-model switches. Tests set "2005",
    // "2000" or "" to get the older clearing, with "use" and TRUNCATE_ONLY.
    state.ServerYear = "2019";
    state.CustomerCode = "C0042";
    state.ComputerName = "BACKUPHOST";
    fakes::SetTestConnection(settings, values);
    // 1ull << 40 is 1099511627776 bytes, enough to keep CheckDiskSpace quiet. Tests that want the
    // disk warning lower it.
    files.free_space = 1ull << 40;
    Server(/*compression=*/true);
  }
  // Enterprise edition compresses; Express (4) does not.
  void Server(bool compression) {
    // The edition passed to the connect decides values_.CompressionSupported, which decides
    // whether COMPRESSION appears in both backup statements.
    fake.ScriptConnect(compression ? 3 : 4, 15);
    // The backups and recovery switches; a database has no log files unless a test says so.
    for (const char* work : {"ALTER DATABASE [", "BACKUP DATABASE [", "Backup DATABASE [",
                             "SET NOCOUNT ON; ", "USE [", "use ["})
      fake.OnPrefixOtherwise(work, ScriptedSql::Count(0));
    // The fallback answers the log-file query with no rows, so no shrink is sent unless LogFiles
    // names log files for that database.
    fake.OnPrefixOtherwise("select name from sys.master_files ", ScriptedSql::Rows({"name"}, {}));
  }
  // Each name becomes one row. An empty name, as in the two-log test, must produce no statement of
  // its own.
  void LogFiles(const std::string& db, std::vector<std::string> names) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (auto& n : names) rows.push_back({n});
    fake.OnExact(LogQuery(db), ScriptedSql::Rows({"name"}, rows));
  }
  // The day "2024-03-15" appears in file names as "(20240315)", so these helpers give the exact
  // path a pass checks and writes.
  std::string Ful(const std::string& db) { return settings.BKPath + "/" + db + "(20240315).ful"; }
  std::string Inc(const std::string& db) { return settings.BKPath + "/" + db + "(20240315).inc"; }
  // Unlike fake.Statements(), which leaves out the open and close markers (see the expectation
  // built from kCapabilityQueries alone), this keeps them, so tests can see reconnects and the
  // final disconnect.
  Lines Log() const {
    Lines out;
    for (const auto& e : fake.log) out.push_back(e.sql);
    return out;
  }

  // Declared first so it is destroyed last, after the engine and fakes that use paths inside it.
  fakes::TempDir tmp;
  ServiceState state;
  JobTally tally;  // what the jobs counted
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  ScriptedSql fake;
  PosixFileSystem real_files;
  // The wrapper passes work through to the real POSIX file system. Its free_space decides what the
  // disk-space check sees.
  fakes::FaultyFileSystem files{real_files};
  fakes::FakeClock clock{LocalTime{2024, 3, 15, 17, 0, 0, 0, 6}};
  fakes::RecordingEventLogger events;
  fakes::RecordingReportSender reports;
  // The connection logs its own failures through events, so a failed open shows up in the same
  // recorder as the backup events, with no database name.
  ComSql sql{fake, values, settings, events};
  // No listener is passed, so written_ is null and BackupAndReport skips the notification.
  BackupEngine engine{settings, state, values, sql, files, clock, events, reports};
};

// With one connection for both databases, each database is cleared and then backed up before the
// next one starts, and the disconnect comes once, after the last backup.
TEST_F(BackupEngineTest, FullBackupOfTwoDatabasesInSlotOrder) {
  LogFiles("StockHollow", {"StockHollow_log"});
  LogFiles("Pixelhold", {"Pixelhold_log"});

  engine.RunFullBackups("2024-03-15", tally);

  EXPECT_EQ(Log(), Join({Connect(),
                         {
                             "ALTER DATABASE [StockHollow] SET RECOVERY SIMPLE WITH NO_WAIT",
                             LogQuery("StockHollow"),
                             "USE [StockHollow]; DBCC SHRINKFILE('StockHollow_log')",
                             "ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT",
                             "BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
                                 "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = "
                                 "'Full Backup of StockHollow' ",
                             "ALTER DATABASE [Pixelhold] SET RECOVERY SIMPLE WITH NO_WAIT",
                             LogQuery("Pixelhold"),
                             "USE [Pixelhold]; DBCC SHRINKFILE('Pixelhold_log')",
                             "ALTER DATABASE [Pixelhold] SET RECOVERY FULL WITH NO_WAIT",
                             "BACKUP DATABASE [Pixelhold] TO DISK = '" + Ful("Pixelhold") +
                                 "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = "
                                 "'Full Backup of Pixelhold' ",
                             "<close>",
                         }}));
  // Only completion events appear. The clearing logs nothing when it succeeds.
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Full Backup 완료"},
                                               {"Pixelhold", "Full Backup 완료"}}));
  // "012" is the code these tests expect for a full backup that was taken. A refused one gets
  // "002".
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "012", ""},
                                 {"2", "C0042", "BACKUPHOST", "Pixelhold", "012", ""}}));
  EXPECT_EQ(tally.JobFailures, 0);
}

// The log clearing by server release, for a database with two log files. StockHollow already
// has its file for the day, so only Pixelhold is due and the "use" visibly moves away from the
// service's own database.
TEST_F(BackupEngineTest, LogClearingFollowsTheServerRelease) {
  // On older releases each named log file gets its own TRUNCATE_ONLY and shrink, and the empty
  // name between them is skipped.
  const Lines older = {
      "use [Pixelhold]",
      LogQuery("Pixelhold"),
      "SET NOCOUNT ON; BACKUP LOG [Pixelhold] WITH TRUNCATE_ONLY",
      "SET NOCOUNT ON; DBCC SHRINKFILE('Pixelhold_log')",
      "SET NOCOUNT ON; BACKUP LOG [Pixelhold] WITH TRUNCATE_ONLY",
      "SET NOCOUNT ON; DBCC SHRINKFILE('Pixelhold_log2')",
      "<close>",
  };
  // On newer releases all the shrinks run inside a single SIMPLE/FULL switch, and no reconnect
  // follows.
  const Lines newer = {
      "ALTER DATABASE [Pixelhold] SET RECOVERY SIMPLE WITH NO_WAIT",
      LogQuery("Pixelhold"),
      "USE [Pixelhold]; DBCC SHRINKFILE('Pixelhold_log')",
      "USE [Pixelhold]; DBCC SHRINKFILE('Pixelhold_log2')",
      "ALTER DATABASE [Pixelhold] SET RECOVERY FULL WITH NO_WAIT",
  };
  const std::string backup = "BACKUP DATABASE [Pixelhold] TO DISK = '" + Ful("Pixelhold") +
                             "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = "
                             "'Full Backup of Pixelhold' ";
  struct Case {
    std::string year;
    bool older;
  } cases[] = {{"2005", true},  {"", true},      {"2000", true},
               {"2008", false}, {"2012", false}, {"2019", false}};
  std::filesystem::create_directories(settings.BKPath);
  // Only the file's existence matters, so StockHollow is never due and Pixelhold is the only
  // database worked on.
  fakes::WriteWholeFile(Ful("StockHollow"), "done");
  LogFiles("Pixelhold", {"Pixelhold_log", "", "Pixelhold_log2"});
  for (const auto& c : cases) {
    SCOPED_TRACE("ServerYear=\"" + c.year + "\"");
    state.ServerYear = c.year;
    // The scripted backup writes no file, so Pixelhold's file never appears and every case finds
    // it due again.
    fake.log.clear();

    engine.RunFullBackups("2024-03-15", tally);

    if (c.older) {
      // Reconnected, so the backup runs back in the service's own database.
      EXPECT_EQ(Log(), Join({Connect(), older, Connect(), {backup, "<close>"}}));
      // The last entry is "<close>", so this is the backup. Its recorded database shows that the
      // reconnect moved the session back from Pixelhold.
      EXPECT_EQ(fake.log[fake.log.size() - 2].database, "StockHollow");
    } else {
      EXPECT_EQ(Log(), Join({Connect(), newer, {backup, "<close>"}}));
    }
  }
  // Each case takes exactly one backup, of Pixelhold, so there is one report per case.
  EXPECT_EQ(reports.reports.size(), std::size(cases));
}

// A statement stuck behind a lock must not hold the tick for ever, but a backup or a shrink may
// rightly take hours, and the switch back to the full recovery model must not be given up while
// it waits: only those run without the time limit.
TEST_F(BackupEngineTest, OnlyBackupsShrinksAndTheSwitchBackRunWithoutTheTimeLimit) {
  settings.BackupDB = {"Pixelhold", "", "", "", "", ""};
  LogFiles("Pixelhold", {"Pixelhold_log"});
  struct Case {
    std::string year;
    Lines unlimited;
  } cases[] = {
      {"2005",
       {"SET NOCOUNT ON; BACKUP LOG [Pixelhold] WITH TRUNCATE_ONLY",
        "SET NOCOUNT ON; DBCC SHRINKFILE('Pixelhold_log')"}},
      {"2019",
       {"USE [Pixelhold]; DBCC SHRINKFILE('Pixelhold_log')",
        "ALTER DATABASE [Pixelhold] SET RECOVERY FULL WITH NO_WAIT"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.year);
    state.ServerYear = c.year;
    fake.log.clear();
    // Removing the folder makes both the full and the differential backup due again in each case.
    std::filesystem::remove_all(settings.BKPath);

    engine.RunFullBackups("2024-03-15", tally);
    engine.RunDifferentialBackups("2024-03-15", tally);

    // The backups are appended after the clearing statements of the case, in run order: full, then
    // differential.
    c.unlimited.push_back("BACKUP DATABASE [Pixelhold] TO DISK = '" + Ful("Pixelhold") +
                          "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = "
                          "'Full Backup of Pixelhold' ");
    c.unlimited.push_back("Backup DATABASE [Pixelhold] TO DISK = '" + Inc("Pixelhold") +
                          "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, DIFFERENTIAL, "
                          "NAME = 'Pixelhold백업' ");
    EXPECT_EQ(fake.StatementsLimitedTo(StatementTimeLimit::zero()), c.unlimited);
    // Every statement not sent without a limit ran under kStatementTimeLimit, so the two lists
    // together account for everything sent.
    EXPECT_EQ(fake.StatementsLimitedTo(kStatementTimeLimit).size() + c.unlimited.size(),
              fake.Statements().size());
  }
}

TEST_F(BackupEngineTest, AFailedLogQueryIsLoggedAndTheBackupStillRuns) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  fake.OnExact(LogQuery("StockHollow"),
               ScriptedSql::Error("Invalid object name 'sys.master_files'."));
  const std::string backup = "BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
                             "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = "
                             "'Full Backup of StockHollow' ";

  // On the older path the failed query ends the clearing before the reconnect, so the backup
  // follows on the same connection, still in StockHollow.
  state.ServerYear = "2005";  // the error skips the reconnect
  engine.RunFullBackups("2024-03-15", tally);
  EXPECT_EQ(Log(),
            Join({Connect(), {"use [StockHollow]", LogQuery("StockHollow"), backup, "<close>"}}));

  fake.log.clear();
  // On the newer path the failed query skips the shrink, but the switch back to FULL is still
  // sent.
  state.ServerYear = "2016";  // the full recovery model is restored all the same
  engine.RunFullBackups("2024-03-15", tally);
  EXPECT_EQ(Log(), Join({Connect(),
                         {"ALTER DATABASE [StockHollow] SET RECOVERY SIMPLE WITH NO_WAIT",
                          LogQuery("StockHollow"),
                          "ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT", backup,
                          "<close>"}}));

  const Event error{"StockHollow", "Database LogClear Error!!!"};
  const Event done{"StockHollow", "Full Backup 완료"};
  // Each pass logs the clearing error and then completes the backup, so the two events repeat in
  // pairs, with two reports.
  EXPECT_EQ(events.events, (std::vector<Event>{error, done, error, done}));
  EXPECT_EQ(reports.reports.size(), 2u);
}

TEST_F(BackupEngineTest, AFailedClearingStatementIsSkippedQuietly) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  state.ServerYear = "2005";
  LogFiles("StockHollow", {"a", "b"});
  fake.OnPrefix("SET NOCOUNT ON; BACKUP LOG", ScriptedSql::Error("TRUNCATE_ONLY not allowed"));

  engine.RunFullBackups("2024-03-15", tally);

  // 3 capability queries, then 6 clearing statements (use, the query, and TRUNCATE_ONLY plus
  // shrink for each of "a" and "b"), then 3 more for the reconnect, then 1 backup: 13 in all. The
  // truncate errors cost neither a statement nor an event.
  EXPECT_EQ(fake.Statements().size(), 3u + 6u + 3u + 1u);  // connect, clear, reconnect, backup
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Full Backup 완료"}}));
}

TEST_F(BackupEngineTest, CompressionOptionOnlyWhenTheServerSupportsIt) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  struct Case {
    bool compression;
    std::string full, differential;
  } cases[] = {
      {true,
       "BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
           "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = 'Full Backup of "
           "StockHollow' ",
       "Backup DATABASE [StockHollow] TO DISK = '" + Inc("StockHollow") +
           "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, DIFFERENTIAL, NAME = "
           "'StockHollow백업' "},
      {false,
       "BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
           "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, NAME = 'Full Backup of StockHollow' ",
       "Backup DATABASE [StockHollow] TO DISK = '" + Inc("StockHollow") +
           "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, DIFFERENTIAL, NAME = 'StockHollow백업' "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compression);
    // Assigning a new ScriptedSql drops the previous case's rules. sql keeps referring to fake, so
    // it sees the new script, and Server re-scripts the connect for this case's edition.
    ScriptedSql server;
    fake = server;
    Server(c.compression);

    engine.RunFullBackups("2024-03-15", tally);
    engine.RunDifferentialBackups("2024-03-15", tally);

    const Lines sent = fake.Statements();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(std::find(sent.begin(), sent.end(), c.full), sent.end());
    // The differential run comes last and Verify is off, so the differential backup is the last
    // statement of the case.
    EXPECT_EQ(sent.back(), c.differential);
  }
}

TEST_F(BackupEngineTest, NamesFromTheSettingsCannotChangeTheStatements) {
  // The name contains both a closing bracket and a quote. The statements must double the bracket
  // inside [ ] and the quote inside literals, so the name stays a single identifier or value.
  const std::string db = "Stock]Hollow'; DROP DATABASE x; --";
  settings.BackupDB = {db, "", "", "", "", ""};
  const std::string q = "Stock]Hollow''; DROP DATABASE x; --";  // as a literal's content
  const std::string b = "[Stock]]Hollow'; DROP DATABASE x; --]";
  fake.OnExact("select name from sys.master_files where database_id = DB_ID('" + q +
                   "')   and type_desc = 'LOG'",
               ScriptedSql::Rows({"name"}, {{"log')--"}}));
  // The path is written as it appears inside the statement's literal, with the quote doubled.
  const std::string file = settings.BKPath + "/" + q + "(20240315)";

  engine.RunFullBackups("2024-03-15", tally);
  engine.RunDifferentialBackups("2024-03-15", tally);

  // Statements() leaves out the markers. The second kCapabilityQueries is the differential run's
  // own connect, and that run sends no clearing.
  EXPECT_EQ(
      fake.Statements(),
      Join({fakes::kCapabilityQueries,
            {
                "ALTER DATABASE " + b + " SET RECOVERY SIMPLE WITH NO_WAIT",
                "select name from sys.master_files where database_id = DB_ID('" + q +
                    "')   and type_desc = 'LOG'",
                "USE " + b + "; DBCC SHRINKFILE('log'')--')",
                "ALTER DATABASE " + b + " SET RECOVERY FULL WITH NO_WAIT",
                "BACKUP DATABASE " + b + " TO DISK = '" + file +
                    ".ful' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = 'Full "
                    "Backup of " +
                    q + "' ",
            },
            fakes::kCapabilityQueries,
            {"Backup DATABASE " + b + " TO DISK = '" + file +
             ".inc' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, DIFFERENTIAL, NAME = '" + q +
             "백업' "}}));

  // The older path with the same name: sent[0] to sent[2] are the capability queries, sent[3] the
  // "use", sent[4] the log query, and sent[5] and sent[6] the truncate and shrink of the single
  // log file.
  state.ServerYear = "2005";
  fake.log.clear();
  std::filesystem::remove_all(settings.BKPath);
  engine.RunFullBackups("2024-03-15", tally);
  const Lines sent = fake.Statements();
  EXPECT_EQ(sent[3], "use " + b);
  EXPECT_EQ(sent[5], "SET NOCOUNT ON; BACKUP LOG " + b + " WITH TRUNCATE_ONLY");
  EXPECT_EQ(sent[6], "SET NOCOUNT ON; DBCC SHRINKFILE('log'')--')");
}

// Only StockHollow's full backup is refused. The pass goes on to Pixelhold on the same connection
// and still disconnects at the end.
TEST_F(BackupEngineTest, ARefusedBackupIsAFailureAndTheNextDatabaseStillRuns) {
  fake.OnPrefix("BACKUP DATABASE [StockHollow]",
                ScriptedSql::Error("Cannot open backup device. Operating system error 3"));

  engine.RunFullBackups("2024-03-15", tally);

  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Full Backup Fail!!!"},
                                               {"Pixelhold", "Full Backup 완료"}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "002", ""},
                                 {"2", "C0042", "BACKUPHOST", "Pixelhold", "012", ""}}));
  EXPECT_EQ(Log().back(), "<close>");
  EXPECT_EQ(tally.JobFailures, 1);
  // Failure texts take the form "<database>: <event>".
  EXPECT_EQ(tally.JobFailureTexts, std::vector<std::string>{"StockHollow: Full Backup Fail!!!"});
  EXPECT_EQ(tally.JobsDone, 1);
}

// A backup cut short (a full disk, say) can leave part of its file behind. The statement only
// ran because the day's file was missing, so that file is the failed attempt's and goes: the
// next pass must not take it for the day's backup.
TEST_F(BackupEngineTest, AFailedBackupLeavesNoFileSoTheNextPassTriesAgain) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  const std::string disk_full =
      "Write on \"/backup/x\" failed: 112(There is not enough space on the disk.)";
  struct Case {
    std::string prefix, file;
    void (BackupEngine::*run)(const std::string&, JobTally&);
    Event failed, done;
    std::string fail_code, done_code;
  } cases[] = {
      {"BACKUP DATABASE [StockHollow]",
       Ful("StockHollow"),
       &BackupEngine::RunFullBackups,
       {"StockHollow", "Full Backup Fail!!!"},
       {"StockHollow", "Full Backup 완료"},
       "002",
       "012"},
      {"Backup DATABASE [StockHollow]",
       Inc("StockHollow"),
       &BackupEngine::RunDifferentialBackups,
       {"StockHollow", "Increment Backup Fail!!!"},
       {"StockHollow", "Increment Backup 완료"},
       "003",
       "013"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    events.events.clear();
    reports.reports.clear();
    tally.JobFailures = 0;
    // The rule answers only once, so the next tick's backup falls through to the fallback and
    // succeeds. Its effect leaves a partial file behind, as a write cut short would.
    ScriptedSql::Rule& refused = fake.OnPrefix(c.prefix, ScriptedSql::Error(disk_full));
    refused.remaining = 1;
    refused.effect = [&] { fakes::WriteWholeFile(c.file, "ARDENKEEP-STANDIN-BACKUP 1\nDat"); };

    (engine.*c.run)("2024-03-15", tally);

    // The partial file is gone, so the second pass finds the day's backup due again.
    EXPECT_FALSE(std::filesystem::exists(c.file));
    EXPECT_EQ(tally.JobFailures, 1);

    (engine.*c.run)("2024-03-15", tally);  // the next tick

    EXPECT_EQ(events.events, (std::vector<Event>{c.failed, c.done}));
    EXPECT_EQ(reports.reports,
              (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", c.fail_code, ""},
                                   {"2", "C0042", "BACKUPHOST", "StockHollow", c.done_code, ""}}));
    // The count is reset only at the start of each case, so 1 here means the second tick added no
    // failure.
    EXPECT_EQ(tally.JobFailures, 1);
  }
}

// The switch back to the full recovery model is tried twice; a database it cannot bring back is
// named in an event with the server's reason, counts as a failed job and is kept for the next
// tick. The backup itself goes on and is reported as before. A switch to SIMPLE that failed
// left the database as it was: a failed switch back is then the event alone.
TEST_F(BackupEngineTest, ASwitchBackToFullRecoveryIsRetriedOnceThenCountedAsFailed) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  const std::string simple = "ALTER DATABASE [StockHollow] SET RECOVERY SIMPLE WITH NO_WAIT";
  const std::string full = "ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT";
  const std::string shrink = "USE [StockHollow]; DBCC SHRINKFILE('StockHollow_log')";
  const std::string backup = "BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
                             "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = "
                             "'Full Backup of StockHollow' ";
  const std::string lock_timeout = "[HYT00] (0) Lock request time out period exceeded.";
  const Event restore_failed{"StockHollow", "Recovery FULL Restore Fail!!!"};
  const Event clear_failed{"StockHollow", "Database LogClear Error!!!"};
  const Event done{"StockHollow", "Full Backup 완료"};
  const Lines left = {"StockHollow"};
  const Lines failed = {"StockHollow: Recovery FULL Restore Fail!!! (recovery model SIMPLE)"};
  struct Case {
    // full_failures is how many FULL switches fail before one succeeds. With 2 or more, both tries
    // fail, and the third failure in the "3" case is never reached.
    int full_failures;
    bool query_fails;
    bool simple_fails;
    Lines clearing;
    std::vector<Event> events;
    Lines failures;  // JobFailureTexts, and LeftInSimpleRecovery when not empty
  } cases[] = {
      {0, false, false, {simple, LogQuery("StockHollow"), shrink, full}, {done}, {}},
      {1, false, false, {simple, LogQuery("StockHollow"), shrink, full, full}, {done}, {}},
      {2,
       false,
       false,
       {simple, LogQuery("StockHollow"), shrink, full, full},
       {restore_failed, done},
       failed},
      {3,
       false,
       false,
       {simple, LogQuery("StockHollow"), shrink, full, full},
       {restore_failed, done},
       failed},
      {1, true, false, {simple, LogQuery("StockHollow"), full, full}, {clear_failed, done}, {}},
      {2,
       true,
       false,
       {simple, LogQuery("StockHollow"), full, full},
       {restore_failed, clear_failed, done},
       failed},
      {2,
       false,
       true,
       {simple, LogQuery("StockHollow"), shrink, full, full},
       {restore_failed, done},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.full_failures) + (c.query_fails ? " query fails" : "") +
                 (c.simple_fails ? " SIMPLE fails" : ""));
    // A fresh server per case keeps spent or unspent one-shot rules from leaking into the next
    // case.
    fake = ScriptedSql();
    Server(/*compression=*/true);
    fake.OnExact(full, ScriptedSql::Error(lock_timeout)).remaining = c.full_failures;
    if (c.simple_fails) fake.OnExact(simple, ScriptedSql::Error(lock_timeout));
    if (c.query_fails)
      fake.OnExact(LogQuery("StockHollow"), ScriptedSql::Error("Query timeout expired"));
    else
      LogFiles("StockHollow", {"StockHollow_log"});
    events.events.clear();
    events.details.clear();
    reports.reports.clear();
    tally.JobFailures = 0;
    tally.JobFailureTexts.clear();
    state.LeftInSimpleRecovery.clear();
    std::filesystem::remove_all(settings.BKPath);

    engine.RunFullBackups("2024-03-15", tally);

    // The clearing list shows at most two FULL switches, whatever the number of scripted failures.
    EXPECT_EQ(Log(), Join({Connect(), c.clearing, {backup, "<close>"}}));
    EXPECT_EQ(events.events, c.events);
    // When the switch back fails, its event comes before the LogClear error. The clearing logs
    // that event itself, and FullBackupDatabase logs the LogClear error only after the clearing
    // returns.
    if (c.events.front() == restore_failed) {
      EXPECT_EQ(events.details.front(), lock_timeout);
    }
    // The single report is always the full "done" code: a failed switch back never touches the
    // backup's own outcome.
    EXPECT_EQ(reports.reports,
              (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "012", ""}}));
    EXPECT_EQ(tally.JobFailureTexts, c.failures);
    EXPECT_EQ(tally.JobFailures, static_cast<int>(c.failures.size()));
    // The database is listed as left in SIMPLE exactly when its failure was counted. It is not
    // listed when the switch to SIMPLE also failed.
    EXPECT_EQ(state.LeftInSimpleRecovery, c.failures.empty() ? Lines{} : left);
  }
}

// The next tick tries the switch back first, without the time limit; a database still left in
// SIMPLE is a failed job of that tick too, and stays listed until a switch succeeds.
TEST_F(BackupEngineTest, ADatabaseLeftInSimpleRecoveryIsSwitchedBackByTheNextTick) {
  const std::string full = "ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT";
  // Two failures make both tries of the first tick fail. On the next tick the fallback answers.
  fake.OnExact(full, ScriptedSql::Error("[08S01] (0) Communication link failure")).remaining = 2;
  state.LeftInSimpleRecovery = {"StockHollow"};

  RetryFullRecovery(sql, events, state, tally);

  // A database is listed, so the tick connects, tries the switch twice and disconnects.
  EXPECT_EQ(Log(), Join({Connect(), {full, full, "<close>"}}));
  EXPECT_EQ(fake.StatementsLimitedTo(StatementTimeLimit::zero()), (Lines{full, full}));
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Recovery FULL Restore Fail!!!"}}));
  EXPECT_EQ(tally.JobFailures, 1);
  EXPECT_EQ(state.LeftInSimpleRecovery, Lines{"StockHollow"});

  fake.log.clear();
  tally.JobFailures = 0;
  // The one-shot failures are spent, so the first try succeeds and the database leaves the list.
  RetryFullRecovery(sql, events, state, tally);  // the tick after

  EXPECT_EQ(Log(), Join({Connect(), {full, "<close>"}}));
  EXPECT_EQ(tally.JobFailures, 0);
  EXPECT_TRUE(state.LeftInSimpleRecovery.empty());

  fake.log.clear();
  // With an empty list RetryFullRecovery returns before opening a connection.
  RetryFullRecovery(sql, events, state, tally);  // nothing left: not even a connect
  EXPECT_TRUE(Log().empty());
}

TEST_F(BackupEngineTest, ACompletionEventThatCannotBeWrittenMakesTheAttemptAFailure) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  // Writing the completion event fails for this text, which BackupAndReport catches.
  events.fail_on_text = "Full Backup 완료";
  // The backup itself succeeds and writes a whole file.
  fake.OnPrefix("BACKUP DATABASE [StockHollow]", ScriptedSql::Count(0)).effect = [&] {
    fakes::WriteWholeFile(Ful("StockHollow"), "complete");
  };

  engine.RunFullBackups("2024-03-15", tally);

  // The failure is caught after the statement succeeded, so no file is removed; removal happens
  // only when the statement itself fails.
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Full Backup Fail!!!"}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "002", ""}}));
  EXPECT_EQ(tally.JobFailures, 1);
  // The server took the backup: its file is whole and stays.
  EXPECT_EQ(fakes::ReadWholeFile(Ful("StockHollow")), "complete");
}

TEST_F(BackupEngineTest, AFailedReportSendEndsThePassWithoutTheFinalDisconnect) {
  // Every SendReport throws. The first report comes after StockHollow's backup, so the throw ends
  // the pass there.
  reports.fail = true;

  EXPECT_THROW(engine.RunFullBackups("2024-03-15", tally), ArdenkeepError);
  EXPECT_THROW(engine.RunDifferentialBackups("2024-03-15", tally), ArdenkeepError);

  int backups = 0;
  for (const auto& s : fake.Statements())
    if (s.starts_with("BACKUP DATABASE") || s.starts_with("Backup DATABASE")) ++backups;
  EXPECT_EQ(backups, 2);  // StockHollow once per run; Pixelhold never attempted
  // The throw passes over DisconnectDatabase, so the connection stays open, and the second run
  // reuses it without a new "<close>".
  EXPECT_TRUE(fake.Connected());
  const Lines log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "<close>"), 0);
}

TEST_F(BackupEngineTest, AFailedDiskWarningReportMakesNoBackups) {
  // One byte of free space triggers the warning. The warning report, sent by CheckDiskSpace before
  // any connect, then throws.
  files.free_space = 1;
  reports.fail = true;

  EXPECT_THROW(engine.RunFullBackups("2024-03-15", tally), ArdenkeepError);

  // The pass ended before any database was looked at, so not even a connect was made.
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(events.events,
            (std::vector<Event>{{"", "Disk Space 경고!!! (" + settings.BKPath + ")"}}));
}

TEST_F(BackupEngineTest, APassWithEveryFilePresentMakesNoConnection) {
  std::filesystem::create_directories(settings.BKPath);
  for (const auto& db : {"StockHollow", "Pixelhold"}) {
    // Zero-length files count as the day's backups, because only existence is checked.
    fakes::WriteWholeFile(Ful(db), "");  // existence alone counts, an empty file too
    fakes::WriteWholeFile(Inc(db), "");
  }

  engine.RunFullBackups("2024-03-15", tally);
  engine.RunDifferentialBackups("2024-03-15", tally);

  EXPECT_TRUE(fake.log.empty());
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(tally.JobFailures, 0);

  // The disk-space check ran all the same.
  files.free_space = 1024;
  engine.RunDifferentialBackups("2024-03-15", tally);
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(reports.reports, (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "", "007", ""}}));
}

TEST_F(BackupEngineTest, TheBackupFolderIsCreatedWithItsParents) {
  // Two missing parent folders: CreateDirectories must make the whole chain.
  settings.BKPath = tmp.File("srv/sql/Data_Backup");
  engine.RunDifferentialBackups("2024-03-15", tally);
  EXPECT_TRUE(std::filesystem::is_directory(settings.BKPath));
  EXPECT_NE(
      fake.Statements().back().find("TO DISK = '" + settings.BKPath + "/Pixelhold(20240315).inc'"),
      std::string::npos);
}

TEST_F(BackupEngineTest, NoConnectionMeansNoBackupAndNoReport) {
  fake.fail_open = true;

  engine.RunFullBackups("2024-03-15", tally);

  // The failed open logs its own event with no database, and the engine sends no report for it.
  EXPECT_EQ(events.events, (std::vector<Event>{{"", "Database 접속실패!!!"}}));
  EXPECT_TRUE(reports.reports.empty());
  // Both due backups failed, even though nothing was reported.
  EXPECT_EQ(tally.JobFailures, 2);
  EXPECT_EQ(tally.JobFailureTexts, (std::vector<std::string>{"StockHollow: Database 접속실패!!!",
                                                             "Pixelhold: Database 접속실패!!!"}));
}

TEST_F(BackupEngineTest, DifferentialBackupIgnoresTheFullBackupFile) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  std::filesystem::create_directories(settings.BKPath);
  // The full file sits under the .ful name, while the differential looks only for .inc, so it is
  // still due.
  fakes::WriteWholeFile(Ful("StockHollow"), "full");

  engine.RunDifferentialBackups("2024-03-15", tally);

  EXPECT_EQ(Log(), Join({Connect(),
                         {"Backup DATABASE [StockHollow] TO DISK = '" + Inc("StockHollow") +
                              "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, DIFFERENTIAL, "
                              "NAME = 'StockHollow백업' ",
                          "<close>"}}));
  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Increment Backup 완료"}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "013", ""}}));
}

TEST_F(BackupEngineTest, ARefusedDifferentialIsReportedAsFailed) {
  // The server refuses a differential without a current full backup. The failure code "003" goes
  // with the differential kind.
  fake.OnPrefix("Backup DATABASE [Pixelhold]",
                ScriptedSql::Error("Cannot perform a differential backup for database "
                                   "\"Pixelhold\", because a current database backup does not "
                                   "exist."));

  engine.RunDifferentialBackups("2024-03-15", tally);

  EXPECT_EQ(events.events, (std::vector<Event>{{"StockHollow", "Increment Backup 완료"},
                                               {"Pixelhold", "Increment Backup Fail!!!"}}));
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", "013", ""},
                                 {"2", "C0042", "BACKUPHOST", "Pixelhold", "003", ""}}));
}

// Whoever listens hears of exactly the files the server took a backup into, with the path as the
// statement named it, and of no refused backup: the dry run of the plan files nothing else.
TEST_F(BackupEngineTest, TheListenerHearsOfEachBackupTheServerTook) {
  // A listener that records "<database> <path>" for each call.
  struct Written : BackupWritten {
    void BackupFileWritten(const std::string& db, const std::string& path) override {
      files.push_back(db + " " + path);
    }
    std::vector<std::string> files;
  } written;
  // Built before BKPath changes. It holds settings by reference, so it still sees the new path.
  BackupEngine listened{settings, state, values, sql, files, clock, events, reports, &written};
  // The apostrophe is doubled in the statement but not in what the listener hears: Ful gives the
  // plain path.
  settings.BKPath = tmp.File("it's here");
  // StockHollow's full backup and Pixelhold's differential succeed. The other two are refused, and
  // the listener must hear of neither refused attempt.
  fake.OnPrefix("BACKUP DATABASE [Pixelhold]", ScriptedSql::Error("Operating system error 3"));
  fake.OnPrefix("Backup DATABASE [StockHollow]", ScriptedSql::Error("no current backup"));

  listened.RunFullBackups("2024-03-15", tally);
  EXPECT_EQ(written.files, std::vector<std::string>{"StockHollow " + Ful("StockHollow")});
  listened.RunDifferentialBackups("2024-03-15", tally);
  EXPECT_EQ(written.files, (std::vector<std::string>{"StockHollow " + Ful("StockHollow"),
                                                     "Pixelhold " + Inc("Pixelhold")}));
}

}  // namespace
}  // namespace ardenkeep

namespace ardenkeep {
namespace {

class BackupVerifyTest : public BackupEngineTest {
 protected:
  BackupVerifyTest() {
    settings.Verify = true;
    // By default every verification succeeds. Tests add one-shot failures on top.
    fake.OnPrefixOtherwise("RESTORE VERIFYONLY FROM DISK = '", ScriptedSql::Count(0));
  }
  static std::string Verify(const std::string& path) {
    return "RESTORE VERIFYONLY FROM DISK = '" + path + "'";
  }

  struct Kind {
    const char* label;
    void (BackupEngine::*run)(const std::string&, JobTally&);
    std::string prefix;  // the backup statement's first words
    std::string extension, done_event, done_code;
  };
  // The two kinds differ in the run method, the statement's first words, the extension, and the
  // done event and code.
  const std::vector<Kind> kinds = {
      {"full", &BackupEngine::RunFullBackups, "BACKUP DATABASE [", ".ful", "Full Backup 완료",
       "012"},
      {"differential", &BackupEngine::RunDifferentialBackups, "Backup DATABASE [", ".inc",
       "Increment Backup 완료", "013"},
  };
  std::string File(const std::string& db, const Kind& kind) {
    return settings.BKPath + "/" + db + "(20240315)" + kind.extension;
  }
  // The server's rules are kept. Removing the folder makes both databases due again for the next
  // pass.
  void Reset() {
    fake.log.clear();
    events.events.clear();
    events.details.clear();
    reports.reports.clear();
    tally.JobFailures = 0;
    std::filesystem::remove_all(settings.BKPath);
  }
};

// The verification reads back exactly the file the server just took, at once and without the
// time limit; a backup the server refused has nothing to verify, and with Verify off nothing is.
TEST_F(BackupVerifyTest, EachBackupTheServerTookIsVerifiedRightAfterIt) {
  for (const Kind& kind : kinds) {
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(std::string(kind.label) + (verify ? " verify" : " no verify"));
      Reset();
      settings.Verify = verify;
      // A one-shot refusal for Pixelhold in each pass. Earlier passes' spent rules no longer
      // match.
      ScriptedSql::Rule& refused =
          fake.OnPrefix(kind.prefix + "Pixelhold]", ScriptedSql::Error("Operating system error 3"));
      refused.remaining = 1;

      (engine.*kind.run)("2024-03-15", tally);

      // The switch back to the full recovery model, which has no time limit either, aside.
      Lines unlimited;
      for (const auto& s : fake.StatementsLimitedTo(StatementTimeLimit::zero()))
        if (!s.starts_with("ALTER DATABASE ")) unlimited.push_back(s);
      // With Verify on: StockHollow's backup, its verification and Pixelhold's refused backup,
      // which is not verified. With Verify off the middle statement is missing.
      ASSERT_EQ(unlimited.size(), verify ? 3u : 2u);
      EXPECT_TRUE(unlimited[0].starts_with(kind.prefix + "StockHollow] TO DISK = '" +
                                           File("StockHollow", kind) + "'"));
      if (verify) {
        EXPECT_EQ(unlimited[1], Verify(File("StockHollow", kind)));
      }
      EXPECT_TRUE(unlimited.back().starts_with(kind.prefix + "Pixelhold]"));
      EXPECT_EQ(tally.JobFailures, 1);  // Pixelhold's backup
      EXPECT_EQ(reports.reports.size(), 2u);
    }
  }
}

// A file the server cannot read back is a failed job of the tick with an event of its own, the
// server's reason in the journal; the backup's event and report are those of a backup taken,
// and the file stays.
TEST_F(BackupVerifyTest, AFailedVerificationIsAFailedJobWithItsOwnEvent) {
  const std::string reason =
      "[42000] (3241) The media family on device '/x' is incorrectly formed.; [42000] (3013) "
      "VERIFY DATABASE is terminating abnormally.";
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.label);
    Reset();
    // Only StockHollow's verification fails, and only once.
    fake.OnExact(Verify(File("StockHollow", kind)), ScriptedSql::Error(reason)).remaining = 1;
    // The backup writes a file, so the test can check that a failed verification leaves it in
    // place.
    fake.OnPrefix(kind.prefix + "StockHollow]", ScriptedSql::Count(0)).effect = [&] {
      fakes::WriteWholeFile(File("StockHollow", kind), "as written");
    };

    (engine.*kind.run)("2024-03-15", tally);

    // The verification event follows the backup's done event and names the file without its
    // folder. Pixelhold is still backed up and verified afterwards.
    EXPECT_EQ(events.events,
              (std::vector<Event>{
                  {"StockHollow", kind.done_event},
                  {"StockHollow", "Backup Verify Fail!!! StockHollow(20240315)" + kind.extension},
                  {"Pixelhold", kind.done_event}}));
    // Only the failed verification carries a detail line, the server's reason.
    EXPECT_EQ(events.details, Lines{reason});
    EXPECT_EQ(reports.reports,
              (std::vector<Report>{{"2", "C0042", "BACKUPHOST", "StockHollow", kind.done_code, ""},
                                   {"2", "C0042", "BACKUPHOST", "Pixelhold", kind.done_code, ""}}));
    EXPECT_EQ(tally.JobFailures, 1);
    EXPECT_EQ(fakes::ReadWholeFile(File("StockHollow", kind)), "as written");
    // The verification failure does not end the pass: it still disconnects.
    EXPECT_EQ(Log().back(), "<close>");
  }
}

// BackupChecksum adds the checksum to both backups and to their verification; off, the
// statements are exactly those sent before it existed.
TEST_F(BackupVerifyTest, ChecksumsOnlyWithBackupChecksum) {
  settings.BackupDB = {"StockHollow", "", "", "", "", ""};
  struct Case {
    bool checksum;
    Lines backups_and_verifications;
  } cases[] = {
      {true,
       {"BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
            "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, CHECKSUM, NAME = 'Full Backup of "
            "StockHollow' ",
        Verify(Ful("StockHollow")) + " WITH CHECKSUM",
        "Backup DATABASE [StockHollow] TO DISK = '" + Inc("StockHollow") +
            "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, CHECKSUM, DIFFERENTIAL, NAME = "
            "'StockHollow백업' ",
        Verify(Inc("StockHollow")) + " WITH CHECKSUM"}},
      {false,
       {"BACKUP DATABASE [StockHollow] TO DISK = '" + Ful("StockHollow") +
            "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = 'Full Backup of "
            "StockHollow' ",
        Verify(Ful("StockHollow")),
        "Backup DATABASE [StockHollow] TO DISK = '" + Inc("StockHollow") +
            "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, DIFFERENTIAL, NAME = "
            "'StockHollow백업' ",
        Verify(Inc("StockHollow"))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checksum);
    Reset();
    settings.BackupChecksum = c.checksum;

    engine.RunFullBackups("2024-03-15", tally);
    engine.RunDifferentialBackups("2024-03-15", tally);

    Lines sent;
    for (const std::string& s : fake.Statements())
      if (s.starts_with("BACKUP ") || s.starts_with("Backup ") || s.starts_with("RESTORE "))
        sent.push_back(s);
    // Only backups and verifications are compared, in order: full, its verify, differential, its
    // verify. CHECKSUM is added to all four or to none.
    EXPECT_EQ(sent, c.backups_and_verifications);
    EXPECT_EQ(tally.JobFailures, 0);
  }
}

TEST_F(BackupVerifyTest, TheVerifiedPathIsALiteralWhateverTheName) {
  // The quote and parenthesis in the name must stay inside the verification's literal, with the
  // quotes doubled.
  const std::string db = "Stock'Hollow'); DROP DATABASE x; --";
  settings.BackupDB = {db, "", "", "", "", ""};
  fake.OnPrefixOtherwise("select name from sys.master_files ", ScriptedSql::Rows({"name"}, {}));

  engine.RunDifferentialBackups("2024-03-15", tally);

  // The differential is the only backup and Verify is on, so the verification is the last
  // statement.
  EXPECT_EQ(fake.Statements().back(), "RESTORE VERIFYONLY FROM DISK = '" + settings.BKPath +
                                          "/Stock''Hollow''); DROP DATABASE x; --(20240315).inc'");
}

}  // namespace
}  // namespace ardenkeep

// Backup verification (Verify): the real ardenkeep binary against the stand-ins, whose RESTORE
// VERIFYONLY reads the backup file back and checks it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/host_info.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

using e2e::EndToEnd;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;

std::vector<std::string> Restores(const StandinProcess& sql) {
  std::vector<std::string> restores;
  for (const auto& line : sql.trace_lines())
    if (line.starts_with("RESTORE")) restores.push_back(line);
  return restores;
}

std::string CountEvents(const StandinProcess& sql, const std::string& text) {
  return sql
      .QueryScalar("StockHollow",
                   "select count(*) from StockHollow.dbo.T0245 where C003 = 'StockHollow' and "
                   "C004 = '" +
                       text + "'")
      .value_or("?");
}

// A full backup on Friday and a differential on Saturday, each read back right after it was
// written; whole files pass without a word.
TEST_F(EndToEnd, VerifyReadsBackEveryNewBackupAndAWholeOnePassesQuietly) {
  StandinProcess sql("[database StockHollow]\ntables = T0101\n");
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "2"},
                         {"FullDay1", "금"},
                         {"FullTime", "17:00"},
                         {"IncType", "2"},
                         {"IncBDay1", "토"},
                         {"IncBTime", "17:00"},
                         {"Verify", "1"}});

  for (const std::string day : {"2024-03-15", "2024-03-16"}) {
    const RunResult run = Run(day + " 17:30");
    ASSERT_EQ(run.status, 0) << day << "\n" << run.err;
  }

  const std::vector<std::string> files = BackupFiles();
  ASSERT_EQ(files,
            (std::vector<std::string>{"StockHollow(20240315).ful", "StockHollow(20240316).inc"}));
  std::vector<std::string> expected;
  for (const auto& name : files)
    expected.push_back("RESTORE VERIFYONLY FROM DISK = '" + home.File("backup/" + name) + "'");
  EXPECT_EQ(Restores(sql), expected);
  EXPECT_EQ(CountEvents(sql, "Full Backup 완료"), "1");
  EXPECT_EQ(CountEvents(sql, "Increment Backup 완료"), "1");
  EXPECT_EQ(
      sql.QueryScalar("StockHollow",
                      "select count(*) from StockHollow.dbo.T0245 where C004 like '%Verify%'"),
      "0");
  EXPECT_EQ(LogFile().find("Verify"), std::string::npos);
}

// With BackupChecksum both backups and their verification ask for checksums, and a whole file
// still passes quietly.
TEST_F(EndToEnd, BackupChecksumAsksForChecksumsInBackupAndVerification) {
  StandinProcess sql("[database StockHollow]\ntables = T0101\n");
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "2"},
                         {"FullDay1", "금"},
                         {"FullTime", "17:00"},
                         {"IncType", "2"},
                         {"IncBDay1", "토"},
                         {"IncBTime", "17:00"},
                         {"Verify", "1"},
                         {"BackupChecksum", "1"}});

  for (const std::string day : {"2024-03-15", "2024-03-16"}) {
    const RunResult run = Run(day + " 17:30");
    ASSERT_EQ(run.status, 0) << day << "\n" << run.err;
  }

  const std::vector<std::string> files = BackupFiles();
  ASSERT_EQ(files,
            (std::vector<std::string>{"StockHollow(20240315).ful", "StockHollow(20240316).inc"}));
  std::vector<std::string> backups;
  for (const auto& line : sql.trace_lines())
    if (line.find("DATABASE [StockHollow] TO DISK") != std::string::npos) backups.push_back(line);
  ASSERT_EQ(backups.size(), 2u) << ::testing::PrintToString(sql.trace_lines());
  for (const auto& line : backups) EXPECT_NE(line.find(", CHECKSUM, "), std::string::npos) << line;
  std::vector<std::string> expected;
  for (const auto& name : files)
    expected.push_back("RESTORE VERIFYONLY FROM DISK = '" + home.File("backup/" + name) +
                       "' WITH CHECKSUM");
  EXPECT_EQ(Restores(sql), expected);
  EXPECT_EQ(CountEvents(sql, "Full Backup 완료"), "1");
  EXPECT_EQ(CountEvents(sql, "Increment Backup 완료"), "1");
  EXPECT_EQ(LogFile().find("Verify"), std::string::npos);
}

// Storage that spoils the file after the server wrote it (the end lost, or one byte changed):
// the backup is reported as taken, as the server said, and the verification fails the run.
TEST_F(EndToEnd, ABackupFileSpoiledAfterWritingFailsVerificationAndTheRun) {
  const std::string file = home.File("backup/StockHollow(20240315).ful");
  struct Case {
    std::string damage;
    std::string error, reason;  // the server's, in the journal line
  } cases[] = {
      {"truncate", "(3203) ", "Read on \"" + file + "\" failed: 38(Reached the end of the file.)"},
      {"flip", "(3189) ", "Damage to the backup set was detected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    StandinProcess sql(
        "[database StockHollow]\ntables = T0101\n[faults]\ndamage_backups = " + c.damage + "\n");
    MonitorStandinProcess monitor;
    std::filesystem::remove_all(home.File("backup"));  // the previous case's file
    Configure(sql.port(), {{"BKPath", home.File("backup")},
                           {"FullType", "3"},
                           {"FullTime", "17:00"},
                           {"Verify", "1"},
                           {"VendorHost", monitor.http_host()},
                           {"MonitorPort", std::to_string(monitor.line_port())}});

    const RunResult run = Run("2024-03-15 17:30");

    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(CountEvents(sql, "Full Backup 완료"), "1");
    EXPECT_EQ(CountEvents(sql, "Backup Verify Fail!!! StockHollow(20240315).ful"), "1");
    EXPECT_NE(run.err.find("ardenkeep: [StockHollow] Backup Verify Fail!!! "
                           "StockHollow(20240315).ful ("),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    const std::string tail = "||" + GetComputerNameText() + "||ATB";
    EXPECT_TRUE(monitor.WaitForRecord("LINE ATB||ER||TESTCUST||StockHollow||012" + tail))
        << ::testing::PrintToString(monitor.Records());
    // The file stays, so the day's backup is not taken again.
    EXPECT_EQ(BackupFiles(), std::vector<std::string>{"StockHollow(20240315).ful"});
  }
}

// Without Verify (the default) nothing is read back, however spoiled the file.
TEST_F(EndToEnd, WithoutVerifyNoRestoreIsSent) {
  StandinProcess sql("[database StockHollow]\ntables = T0101\n[faults]\ndamage_backups = flip\n");
  Configure(sql.port(),
            {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "17:00"}});

  const RunResult run = Run("2024-03-15 17:30");

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{"StockHollow(20240315).ful"});
  EXPECT_TRUE(Restores(sql).empty());
  EXPECT_EQ(CountEvents(sql, "Full Backup 완료"), "1");
}

}  // namespace
}  // namespace ardenkeep

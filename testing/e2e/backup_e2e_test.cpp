// Backups that must neither be lost nor faked: the real ardenkeep binary against the stand-ins,
// run once per simulated day in a temp home folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/linux/host_info.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;

// One database's name is another's followed by "(2023)". The retention pass of each must take
// exactly its own old files: neither the other's fresh backups nor files that merely look like
// backups.
TEST_F(EndToEnd, RetentionTellsDatabasesWithParenthesesApart) {
  StandinProcess sql(R"(
[database StockHollow]
tables = T0101
[database Sales]
[database Sales(2023)]
)");
  MonitorStandinProcess monitor;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "00:00"},
                         {"Save", "1"},
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});
  settings.Write("DBServer", "BackupDB2", "Sales");
  settings.Write("DBServer", "BackupDB3", "Sales(2023)");
  fs::create_directories(home.File("backup"));
  const std::vector<std::string> old_files = {"Sales(20240301).ful", "Sales(2023)(20240301).ful",
                                              "Sales(2023)(20240301).inc"};
  const std::vector<std::string> look_alikes = {"Sales(0).ful", "Sales( copy).ful", "Sales().ful"};
  for (const auto& name : old_files) fakes::WriteWholeFile(home.File("backup/" + name), "old");
  for (const auto& name : look_alikes) fakes::WriteWholeFile(home.File("backup/" + name), "x");

  for (const std::string day : {"2024-03-13", "2024-03-14", "2024-03-15"}) {
    const RunResult run = Run(day + " 09:00");
    ASSERT_EQ(run.status, 0) << day << "\n" << run.err;
  }

  std::vector<std::string> expected = look_alikes;
  for (const std::string db : {"StockHollow", "Sales", "Sales(2023)"})
    for (const std::string date : {"20240313", "20240314", "20240315"})
      expected.push_back(db + "(" + date + ").ful");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(BackupFiles(), expected);
  const std::string log = LogFile();
  for (const auto& name : old_files) {
    EXPECT_NE(log.find("Ardenkeep : Old File Delete" + home.File("backup/" + name)),
              std::string::npos)
        << name << "\n"
        << log;
  }
  // Each fresh file is a real backup of its own database.
  const auto sets = standin::ReadBackupFile(home.File("backup/Sales(2023)(20240315).ful"));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].database, "Sales(2023)");
}

// A backup that fails partway (a volume that fills up) leaves part of its file. That file must
// not pass for the day's backup: the next run tries again and makes a whole one.
TEST_F(EndToEnd, ABackupThatFailedPartwayIsTriedAgainOnTheNextRun) {
  StandinProcess sql(R"(
[database StockHollow]
tables = T0101
[faults]
backup_fail_partial = 1
)");
  MonitorStandinProcess monitor;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "17:00"},
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});
  const std::string file = home.File("backup/StockHollow(20240315).ful");
  const std::string tail = "||" + GetComputerNameText() + "||ATB";

  const RunResult failed = Run("2024-03-15 17:30");
  EXPECT_FALSE(fs::exists(file)) << failed.err;
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C003 = "
                            "'StockHollow' and C004 = 'Full Backup Fail!!!'"),
            "1");
  EXPECT_TRUE(monitor.WaitForRecord("LINE ATB||ER||TESTCUST||StockHollow||002" + tail))
      << ::testing::PrintToString(monitor.Records());

  const RunResult retried = Run("2024-03-15 18:00");
  ASSERT_EQ(retried.status, 0) << retried.err;
  const auto sets = standin::ReadBackupFile(file);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].kind, "FULL");
  EXPECT_EQ(fs::file_size(file), sets[0].data_offset + sets[0].size);  // whole, not cut short
  EXPECT_TRUE(monitor.WaitForRecord("LINE ATB||ER||TESTCUST||StockHollow||012" + tail))
      << ::testing::PrintToString(monitor.Records());
}

}  // namespace
}  // namespace ardenkeep

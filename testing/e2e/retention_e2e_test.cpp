// The retention pass against a server whose backups keep failing: the real ardenkeep binary
// against the stand-ins, run once per simulated day in a temp home folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

// Every backup of a fortnight fails (a full volume) while Save=1 keeps files seven days. By the
// date in their names all the backups would go; the newest full backup and the differentials
// after it are the only restorable copy left, so they stay, and each day's run says so once.
TEST_F(EndToEnd, AFortnightInWhichEveryBackupFailsKeepsTheLastFull) {
  StandinProcess sql(R"(
[database StockHollow]
tables = T0101
[faults]
backup_fail_partial = 1000
)");
  MonitorStandinProcess monitor;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "00:00"},
                         {"Save", "1"},
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});
  fs::create_directories(home.File("backup"));
  const std::vector<std::string> kept = {"StockHollow(20240225).ful", "StockHollow(20240226).inc",
                                         "StockHollow(20240227).inc"};
  const std::vector<std::string> deleted = {
      "StockHollow(20240220).ful", "StockHollow(20240224).inc", "StockHollow(20240225).trf"};
  for (const auto& name : kept) fakes::WriteWholeFile(home.File("backup/" + name), "good");
  for (const auto& name : deleted) fakes::WriteWholeFile(home.File("backup/" + name), "old");

  for (int day = 1; day <= 14; ++day) {
    const std::string date = "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    const RunResult run = Run(date + " 09:00");
    ASSERT_EQ(run.signal, 0) << date << "\n" << run.err;
    EXPECT_NE(run.status, 0) << date << ": the failed backup is the run's exit status";
    EXPECT_NE(run.err.find("ardenkeep: [StockHollow] Full Backup Fail!!!"), std::string::npos)
        << date << "\n"
        << run.err;
  }

  EXPECT_EQ(BackupFiles(), kept);
  const std::string log = LogFile();
  for (const auto& name : deleted) {
    EXPECT_NE(log.find("Ardenkeep : Old File Delete" + home.File("backup/" + name)),
              std::string::npos)
        << name << "\n"
        << log;
  }
  // One event per day: every run here is a fresh start on a new day. The last full backup
  // passed the cut-off on the 4th (cut-off 20240226), so eleven days said it.
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C003 = "
                            "'StockHollow' and C004 = 'kept: newest full backup "
                            "StockHollow(20240225).ful'"),
            "11");
}

// Twenty days of the weekly schedule (Friday full, other days differential) with a week of
// retention, one run a day. The first Friday's full backup is the base of the differentials
// up to the next Friday: it stays while any of them does, so every day each differential in the
// folder can be restored, and each day it stays past the period the event log says why.
TEST_F(EndToEnd, RetentionKeepsTheFullBackupItsDifferentialsNeed) {
  StandinProcess sql;  // StockHollow
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "2"},
                         {"FullDay1", "금"},
                         {"FullTime", "17:00"},
                         {"IncType", "2"},
                         {"IncBDay1", "월"},
                         {"IncBDay2", "화"},
                         {"IncBDay3", "수"},
                         {"IncBDay4", "목"},
                         {"IncBDay5", "토"},
                         {"IncBDay6", "일"},
                         {"IncBTime", "17:00"},
                         {"Save", "1"},
                         {"KeepNewestFull", "0"}});
  const auto date_of = [](const std::string& name) { return name.substr(name.find('(') + 1, 8); };
  for (int day = 1; day <= 20; ++day) {
    const std::string date = "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    const RunResult run = Run(date + " 17:30");
    ASSERT_EQ(run.status, 0) << date << "\n" << run.err;
    const std::vector<std::string> names = BackupFiles();
    for (const std::string& name : names) {
      if (!name.ends_with(".inc")) continue;
      EXPECT_TRUE(std::ranges::any_of(names,
                                      [&](const std::string& other) {
                                        return other.ends_with(".ful") &&
                                               date_of(other) <= date_of(name);
                                      }))
          << date << ": " << name << " has no full backup to restore on";
    }
    // Kept past its date up to the 14th (the cut-off then is the 7th, the oldest differential
    // kept is the 7th's); gone on the 15th, when the oldest kept is the second Friday's.
    const bool first_full = std::ranges::count(names, "StockHollow(20240301).ful") == 1;
    EXPECT_EQ(first_full, day < 15) << date;
  }
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C003 = "
                            "'StockHollow' and C004 = 'kept: differential base "
                            "StockHollow(20240301).ful'"),
            "6");
}

}  // namespace
}  // namespace ardenkeep

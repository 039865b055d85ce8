// The real ardenkeep binary against both stand-ins, in a temp home folder: what an administrator
// would see after installing it.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "app/exit_status.h"
#include "common/clock.h"
#include "common/program_info.h"
#include "platform/linux/host_info.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

extern char** environ;

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::ClosedPort;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;

TEST_F(EndToEnd, FirstStartCreatesTheServiceTablesAndLearnsTheCustomerCode) {
  StandinProcess sql;  // StockHollow with T0101 ('*', 'TESTCUST')
  MonitorStandinProcess monitor;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "00:00"},
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});
  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(sql.QueryScalar("StockHollow", "select C003 from StockHollow.dbo.T0246"),
            GetProgramVersion());
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C004 = "
                            "'Ardenkeep Start'"),
            "1");
  // The customer code read at start is what the reports carry.
  const std::string line =
      "LINE ATB||ER||TESTCUST||StockHollow||012||" + GetComputerNameText() + "||ATB";
  EXPECT_TRUE(monitor.WaitForRecord(line)) << ::testing::PrintToString(monitor.Records());
  EXPECT_TRUE(fs::exists(home.File("backup/StockHollow(20240315).ful")));
}

TEST_F(EndToEnd, WithTheServerDownItStillStartsAndLogsToTheFile) {
  const int closed_port = ClosedPort();
  Configure(closed_port, {{"BKPath", home.File("backup")}});
  // An installation that deleted its log file recently, so the first tick keeps it.
  settings.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-03-14");
  const RunResult run = Run("2024-03-15 09:00");
  // It started; the one tick could not reach the schedule without the server.
  ASSERT_EQ(run.status, kExitJobsNotReached) << run.err;
  const std::string log = LogFile();
  EXPECT_NE(log.find("=Ardenkeep : Database 접속실패!!!"), std::string::npos) << log;
  EXPECT_NE(log.find("=Ardenkeep : Ardenkeep Start"), std::string::npos) << log;
  EXPECT_NE(run.err.find("Database 접속실패!!!"), std::string::npos);
}

TEST_F(EndToEnd, AStartThatFailsSaysSoAndExitsNonZero) {
  StandinProcess sql(R"(
[database StockHollow]
tables = T0246
)");  // no T0101: the customer code cannot be read
  Configure(sql.port(), {{"BKPath", home.File("backup")}});
  const RunResult run = Run("2024-03-15 09:00");
  EXPECT_EQ(run.status, kExitStartFailed);
  EXPECT_NE(run.err.find("Service failed on start: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("T0101"), std::string::npos) << run.err;
}

TEST_F(EndToEnd, SigtermStopsTheRunningServiceAndLogsTheStop) {
  const int closed_port = ClosedPort();
  Configure(closed_port, {{"BKPath", home.File("backup")}});
  settings.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-03-14");
  std::vector<std::string> words = {ARDENKEEP_BINARY, "run",   "--home",
                                    home.dir(),       "--now", "2024-03-15 09:00"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, ARDENKEEP_BINARY, nullptr, nullptr, argv.data(), environ), 0);
  // Started once "Ardenkeep Start" is in the log (bounded wait).
  for (int i = 0; i < 200 && LogFile().find("Ardenkeep Start") == std::string::npos; ++i)
    ::usleep(50'000);
  ASSERT_NE(LogFile().find("Ardenkeep Start"), std::string::npos);
  ::kill(pid, SIGTERM);
  int status = -1;
  for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50'000);
  if (!WIFEXITED(status)) ::kill(pid, SIGKILL);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(LogFile().find("=Ardenkeep : Ardenkeep Stop"), std::string::npos) << LogFile();
}

TEST_F(EndToEnd, ABadNowIsRefusedWithOneLine) {
  const RunResult run = Run("2024-02-30 09:00");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ardenkeep: --now wants \"yyyy-mm-dd hh:mm\", got \"2024-02-30 09:00\"\n");
}

TEST_F(EndToEnd, AFortnightOfBackupsWithRetentionOfSevenDays) {
  StandinProcess sql(R"(
[database StockHollow]
tables = T0101
[database Pixelhold]
)");
  MonitorStandinProcess monitor;
  // The built-in schedule spelled out (Friday full, other days differential, 17:00), with a
  // week of retention so that deletions happen within the fortnight.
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
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});

  // 2024-03-01 is a Friday. Before 17:00 nothing is due; after it, one file per database.
  ASSERT_EQ(Run("2024-03-01 16:59").status, 0);
  EXPECT_FALSE(fs::exists(home.File("backup")));
  for (int day = 1; day <= 14; ++day) {
    const LocalTime t = AddDays(LocalTime{2024, 3, 1, 17, 30, 0, 0, 6}, day - 1);
    const RunResult run = Run(FormatDateMinutes(t));
    ASSERT_EQ(run.status, 0) << FormatDate(t) << "\n" << run.err;
  }
  // Pixelhold exists on the server, so the first start put it into slot 2.
  EXPECT_EQ(settings.Read("DBServer", "BackupDB2").value_or(""), "Pixelhold");

  // On 2024-03-14 the cut-off is 2024-03-07: older files are gone, but for the full backup of
  // 2024-03-01, which the differential of 2024-03-07 restores on top of.
  EXPECT_EQ(
      BackupFiles(),
      (std::vector<std::string>{
          "Pixelhold(20240301).ful", "Pixelhold(20240307).inc", "Pixelhold(20240308).ful",
          "Pixelhold(20240309).inc", "Pixelhold(20240310).inc", "Pixelhold(20240311).inc",
          "Pixelhold(20240312).inc", "Pixelhold(20240313).inc", "Pixelhold(20240314).inc",
          "StockHollow(20240301).ful", "StockHollow(20240307).inc", "StockHollow(20240308).ful",
          "StockHollow(20240309).inc", "StockHollow(20240310).inc", "StockHollow(20240311).inc",
          "StockHollow(20240312).inc", "StockHollow(20240313).inc", "StockHollow(20240314).inc"}));

  // A full backup is a real backup of the database.
  const auto sets = standin::ReadBackupFile(home.File("backup/StockHollow(20240308).ful"));
  ASSERT_FALSE(sets.empty());

  // Deletion events carry the whole path, too long for the table: they are in the file.
  const std::string log = LogFile();
  EXPECT_NE(
      log.find("Ardenkeep : Old File Delete" + home.File("backup") + "/StockHollow(20240302).inc"),
      std::string::npos)
      << log;
  EXPECT_NE(
      log.find("Ardenkeep : Old File Delete" + home.File("backup") + "/Pixelhold(20240306).inc"),
      std::string::npos);

  // The event table has the day's outcome once: the second database's identical "완료" text
  // right after the first is dropped as a repeat.
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C003 = "
                            "'StockHollow' and C004 like '%Backup 완료'"),
            "14");
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C003 = 'Pixelhold' "
                            "and C004 like '%Backup 완료'"),
            "0");
  // Why each first full backup outlived the period: said once a day, from 2024-03-09 (cut-off
  // 2024-03-02) to 2024-03-14, with each database as its source.
  for (const std::string db : {"StockHollow", "Pixelhold"})
    EXPECT_EQ(
        sql.QueryScalar("StockHollow", "select count(*) from StockHollow.dbo.T0245 where C003 = '" +
                                           db + "' and C004 = 'kept: differential base " + db +
                                           "(20240301).ful'"),
        "6")
        << db;
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C004 like '%Fail%'"),
            "0");

  // The monitoring server got a report for every backup, in order: two per day.
  const auto reports = monitor.RecordsWith("LINE ATB||ER||");
  ASSERT_EQ(reports.size(), 28u) << ::testing::PrintToString(reports);
  const std::string tail = "||" + GetComputerNameText() + "||ATB";
  EXPECT_EQ(reports[0], "LINE ATB||ER||TESTCUST||StockHollow||012" + tail);
  EXPECT_EQ(reports[1], "LINE ATB||ER||TESTCUST||Pixelhold||012" + tail);
  EXPECT_EQ(reports[2], "LINE ATB||ER||TESTCUST||StockHollow||013" + tail);
  EXPECT_EQ(reports[27], "LINE ATB||ER||TESTCUST||Pixelhold||013" + tail);
}

}  // namespace
}  // namespace ardenkeep

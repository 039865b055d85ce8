// The real ardenkeep binary against a monitoring server in trouble: whatever that server does,
// the start succeeds and every backup that is due is made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/e2e/e2e_harness.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

using e2e::EndToEnd;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;

// StockHollow (with the customer code) and Pixelhold, and the transport mode in T0246.C005.
std::string TwoDatabases(const std::string& transport_mode) {
  return "[database StockHollow]\n"
         "tables = T0101, T0246\n"
         "sql = insert into T0246 (C001, C005) values (1, '" +
         transport_mode +
         "')\n"
         "[database Pixelhold]\n";
}

// A full backup of every database due on every day from midnight, reported to `monitor`.
std::vector<std::pair<std::string, std::string>> DailyFullBackups(
    const std::string& backup_folder, const MonitorStandinProcess& monitor) {
  return {{"BKPath", backup_folder},
          {"FullType", "3"},
          {"FullTime", "00:00"},
          {"VendorHost", monitor.http_host()},
          {"MonitorPort", std::to_string(monitor.line_port())}};
}

const std::vector<std::string> kBothBackups = {"Pixelhold(20240315).ful",
                                               "StockHollow(20240315).ful"};

// --- Report endpoints that fail ---

struct FailingReportsCase {
  const char* name;
  std::string transport_mode;  // "2": HTTP probe and reports; "3": socket probe, HTTP reports
  std::vector<std::string> switches;
};

class FailingReports : public EndToEnd, public ::testing::WithParamInterface<FailingReportsCase> {};

TEST_P(FailingReports, BothDatabasesAreBackedUpInOneTickAndEachLostReportIsOneLine) {
  StandinProcess sql(TwoDatabases(GetParam().transport_mode));
  MonitorStandinProcess monitor(GetParam().switches);
  Configure(sql.port(), DailyFullBackups(home.File("backup"), monitor));
  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(BackupFiles(), kBothBackups) << run.err;
  EXPECT_EQ(monitor.RecordsWith("REQUEST POST /API/BK_SendError.php").size(), 2u);
  for (const std::string db : {"StockHollow", "Pixelhold"}) {
    const std::string line = "ardenkeep: report lost: 2/012 for " + db +
                             ": HTTP request to http://" + monitor.http_host() +
                             "/API/BK_SendError.php failed";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  }
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C004 like '%Fail%'"),
            "0");
}

INSTANTIATE_TEST_SUITE_P(
    Switches, FailingReports,
    ::testing::Values(
        FailingReportsCase{"Status500", "2", {"http=500", "http-scope=reports"}},
        // The probe goes by socket and is answered; every post waits out the idle limit.
        FailingReportsCase{"Stall", "3", {"http=stall"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A monitoring server that resets the connection ---

class ResettingMonitor : public EndToEnd, public ::testing::WithParamInterface<std::string> {};

TEST_P(ResettingMonitor, TheStartAndTheTickGoOn) {
  StandinProcess sql(TwoDatabases("1"));  // socket probe and socket reports
  MonitorStandinProcess monitor({"line=" + GetParam()});
  Configure(sql.port(), DailyFullBackups(home.File("backup"), monitor));
  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(BackupFiles(), kBothBackups) << run.err;
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C004 = "
                            "'Ardenkeep Start'"),
            "1");
  // The start's probe, the tick's and one before each report.
  EXPECT_GE(monitor.RecordsWith("RESET").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Switches, ResettingMonitor, ::testing::Values("reset", "reset-silent"),
                         [](const auto& info) {
                           return info.param == "reset" ? std::string("AfterTheReply")
                                                        : std::string("WithNothingSent");
                         });

}  // namespace
}  // namespace ardenkeep

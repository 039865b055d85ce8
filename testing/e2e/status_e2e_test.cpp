// `ardenkeep status` after real ticks: the real binary against the SQL Server stand-in, run once
// in a temp home folder, then asked what it sees.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/status/status_file.h"
#include "app/status/status_report.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::StandinProcess;

class StatusEndToEnd : public EndToEnd {
 protected:
  struct Status {
    int exit_status = -1;
    std::string out;
    std::string err;
  };
  // `status --home <home> --now <now>`, with `--json` when asked; a JSON document is checked
  // to parse.
  Status AskStatus(const std::string& now, bool json) {
    std::vector<std::string> args = {"status", "--home", home.dir(), "--now", now};
    if (json) args.push_back("--json");
    e2e::Launch launch;
    launch.stdout_path = home.File("status-out.txt");
    const RunResult run = e2e::RunArdenkeep(args, home.File("status-err.txt"), launch);
    Status status{run.status, fakes::ReadWholeFile(launch.stdout_path), run.err};
    if (json) {
      const std::string check =
          "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + launch.stdout_path + "'";
      EXPECT_EQ(std::system(check.c_str()), 0) << status.out;
    }
    return status;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  void ConfigureDailyFull(int sql_port) {
    Configure(
        sql_port,
        {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}, {"Save", "1"}});
  }
};

TEST_F(StatusEndToEnd, AfterATickThatTookABackup) {
  StandinProcess sql;
  ConfigureDailyFull(sql.port());
  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 0) << run.err;

  const Status json = AskStatus("2024-03-15 09:30", true);
  EXPECT_EQ(json.exit_status, 0) << json.out << json.err;
  for (const char* part : {
           R"("exit_status": 0)",
           R"("file": "StockHollow(20240315).ful")",
           R"("date": "2024-03-15")",
           R"("restore_chain": [
        "StockHollow(20240315).ful"
      ])",
           R"("full_in_retention": true)",
           R"("next_full": "2024-03-16 00:00")",
           R"("next_differential": null)",
           R"("outcome": "jobs reached")",
           R"("jobs_done": 1)",
           R"("job_failures": 0)",
           R"("sink": "table")",
           R"("name": "Password",
      "value": "********",
      "source": "file")",
       }) {
    EXPECT_TRUE(Has(json.out, part)) << part << "\n" << json.out;
  }
  EXPECT_FALSE(Has(json.out, "standin")) << "the password is never shown";

  const Status text = AskStatus("2024-03-15 09:30", false);
  EXPECT_EQ(text.exit_status, 0);
  EXPECT_TRUE(Has(text.out, "jobs done: 1, failed: 0")) << text.out;
  EXPECT_TRUE(Has(text.out, "Result: 0 ")) << text.out;

  // A week later the same backup is past the seven days of Save 1; that the service has not
  // ticked since is the cause, and comes first.
  const Status week_later = AskStatus("2024-03-23 09:30", false);
  EXPECT_EQ(week_later.exit_status, kStatusNotKeepingUp);
  EXPECT_TRUE(Has(week_later.out, "Problems\n  the last tick ended 2024-03-15 09:00:"))
      << week_later.out;
  EXPECT_TRUE(Has(week_later.out, "  StockHollow has no full backup inside the retention period\n"))
      << week_later.out;
}

TEST_F(StatusEndToEnd, AfterATickWhoseBackupFailed) {
  StandinProcess sql(R"(
[database StockHollow]
tables = T0101
[faults]
backup_fail_partial = 1000
)");
  ConfigureDailyFull(sql.port());
  fs::create_directories(home.File("backup"));
  fakes::WriteWholeFile(home.File("backup/StockHollow(20240314).ful"), "yesterday's");
  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 4) << run.err;

  // Yesterday's full backup is recent enough; the failed tick is what the status reports.
  const Status text = AskStatus("2024-03-15 09:30", false);
  EXPECT_EQ(text.exit_status, 4) << text.out << text.err;
  EXPECT_TRUE(Has(text.out, "failed: StockHollow: Full Backup Fail!!!")) << text.out;
  EXPECT_TRUE(Has(text.out, "exit status 4")) << text.out;
  EXPECT_TRUE(Has(text.out, "StockHollow(20240314).ful  2024-03-14  11 bytes")) << text.out;
  EXPECT_TRUE(Has(text.out, "next full backup:     2024-03-15 09:30 (due now")) << text.out;

  const Status json = AskStatus("2024-03-15 09:30", true);
  EXPECT_EQ(json.exit_status, 4);
  EXPECT_TRUE(Has(json.out, R"("failures": [
      "StockHollow: Full Backup Fail!!!"
    ])"))
      << json.out;
}

TEST_F(StatusEndToEnd, WithNoBackupsAtAll) {
  Configure(e2e::ClosedPort(), {{"BKPath", home.File("backup")}});
  const Status before = AskStatus("2024-03-15 09:30", true);
  EXPECT_EQ(before.exit_status, 3) << before.out << before.err;
  EXPECT_TRUE(Has(before.out, R"("newest_full": null)")) << before.out;
  EXPECT_TRUE(Has(before.out, R"("restore_chain": [])")) << before.out;
  EXPECT_TRUE(Has(before.out, R"("last_tick": null)")) << before.out;

  // SQL Server is not reachable: the tick reaches no job, and says so in the status file.
  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 5) << run.err;
  const Status after = AskStatus("2024-03-15 09:30", false);
  EXPECT_EQ(after.exit_status, 3) << "the missing full backup comes first";
  EXPECT_TRUE(Has(after.out, "jobs not reached, exit status 5")) << after.out;
  EXPECT_TRUE(Has(after.out, "WARNING: no full backup inside the retention period")) << after.out;
  EXPECT_TRUE(Has(after.out, "sink: the log file only")) << after.out;
  EXPECT_TRUE(Has(after.out, "Ardenkeep : Ardenkeep Stop")) << after.out;
}

TEST_F(StatusEndToEnd, AStatusFileThatCannotBeWrittenNeverCostsTheTick) {
  StandinProcess sql;
  ConfigureDailyFull(sql.port());
  fs::create_directories(home.File(kStatusFileName));  // a folder where the file should go

  const RunResult run = Run("2024-03-15 09:00");

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(home.File("backup/StockHollow(20240315).ful")));
  const std::string path = home.dir() + kStatusFileName;
  EXPECT_TRUE(Has(run.err, "ardenkeep: the status file " + path + " was not written: " + path +
                               " is a directory, not a regular file\n"))
      << run.err;
}

// A status file holding bytes that are not UTF-8 (edited by hand in a legacy code page) still
// gives a document every JSON reader takes; the bytes show as "\u00XX".
TEST_F(StatusEndToEnd, BytesThatAreNotUtf8StillGiveValidJson) {
  Configure(e2e::ClosedPort(), {{"BKPath", home.File("backup")}});
  fakes::WriteWholeFile(home.File(kStatusFileName),
                        "[LastTick]\nStarted=2024-03-15 09:00:00\nEnded=2024-03-15 09:00:01\n"
                        "Stages=schedule\nOutcome=ended early\nExitStatus=3\nJobsDone=0\n"
                        "JobFailures=0\nError=caf\xe9 \xed\x95\nLogSink=table\n[Failures]\n");

  const Status json = AskStatus("2024-03-15 09:30", true);

  EXPECT_TRUE(Has(json.out, R"("error": "caf\u00e9 \u00ed\u0095")")) << json.out;
}

}  // namespace
}  // namespace ardenkeep

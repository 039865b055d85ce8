// Failures that say why: the real binary against the SQL Server stand-in and its faults. Every
// failed statement's journal line carries the server's message (number and text), a database the
// server does not have is named before its backup fails, and a database left in the simple
// recovery model is a failed job that `status` names.

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::StandinProcess;

// The stderr line that begins with `start`, or "" when there is none.
std::string LineStarting(const std::string& text, const std::string& start) {
  const size_t at = text.find(start);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

class FailureReasonsEndToEnd : public EndToEnd {
 protected:
  void ConfigureDailyFull(int sql_port) {
    Configure(sql_port,
              {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
  }
};

// A disk that fills, a backup folder that is a file and a database the server does not have all
// fail the backup with the same event; the journal line of each says which it was, with the
// server's message numbers. The log keeps the event text alone.
TEST_F(FailureReasonsEndToEnd, EveryFailedBackupSaysWhyInTheJournal) {
  struct Case {
    std::string name;
    std::string faults;
    std::string database;  // the one whose backup fails
    std::vector<std::string> reasons;
  } cases[] = {
      {"disk full", "backup_fail_partial = 1\n", "StockHollow", {"(3202) ", "(3013) "}},
      {"backup folder is a file", "", "StockHollow", {"(3201) ", "(3013) "}},
      {"database not on the server", "", "Salse", {"(911) ", "Salse", "(3013) "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.File("backup"));
    StandinProcess sql("[faults]\n" + c.faults + "[database StockHollow]\ntables = T0101\n");
    ConfigureDailyFull(sql.port());
    settings.Write("DBServer", "BackupDB2", c.database == "Salse" ? "Salse" : "");
    if (c.name == "backup folder is a file") fakes::WriteWholeFile(home.File("backup"), "a file");

    const RunResult run = Run("2024-03-15 09:00");

    EXPECT_EQ(run.status, 4) << run.err;
    const std::string failed =
        LineStarting(run.err, "ardenkeep: [" + c.database + "] Full Backup Fail!!! (");
    ASSERT_FALSE(failed.empty()) << run.err;
    for (const std::string& reason : c.reasons)
      EXPECT_NE(failed.find(reason), std::string::npos) << reason << "\n" << failed;
    const size_t missing = run.err.find("ardenkeep: database Salse is not on the server\n");
    if (c.database == "Salse") {
      EXPECT_LT(missing, run.err.find(failed)) << run.err;
      EXPECT_EQ(run.err.find("is not on the server", run.err.find('\n', missing)),
                std::string::npos)
          << run.err;
    } else {
      EXPECT_EQ(missing, std::string::npos) << run.err;
    }
    EXPECT_EQ(
        sql.SqliteScalar("StockHollow", "select count(*) from T0245 where C003 = '" + c.database +
                                            "' and C004 = 'Full Backup Fail!!!'"),
        "1");
  }
}

// The switch back to the full recovery model fails (another session's lock, twice): the backup
// is taken and reported, but the database is left in SIMPLE, so the run is a failed job, the
// status file and `status` name the database and its model, and the journal says why.
TEST_F(FailureReasonsEndToEnd, ADatabaseLeftInSimpleRecoveryIsAFailedJobThatStatusNames) {
  StandinProcess sql(
      "[faults]\nfail_statement = SET RECOVERY FULL\n[database StockHollow]\ntables = T0101\n");
  ConfigureDailyFull(sql.port());

  const RunResult run = Run("2024-03-15 09:00");

  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_TRUE(fs::exists(home.File("backup/StockHollow(20240315).ful"))) << run.err;
  const std::string failed =
      LineStarting(run.err, "ardenkeep: [StockHollow] Recovery FULL Restore Fail!!! (");
  EXPECT_NE(failed.find("(1222) "), std::string::npos) << run.err;
  EXPECT_NE(failed.find("Lock request time out period exceeded."), std::string::npos) << failed;
  int switches = 0;
  for (const auto& line : sql.trace_lines())
    switches += line == "ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT";
  EXPECT_EQ(switches, 2);
  EXPECT_EQ(sql.QueryScalar("master",
                            "select recovery_model_desc from sys.databases where name = "
                            "'StockHollow'"),
            "SIMPLE");

  const std::string named = "StockHollow: Recovery FULL Restore Fail!!! (recovery model SIMPLE)";
  EXPECT_NE(fakes::ReadWholeFile(home.File("Ardenkeep.status")).find("1=" + named),
            std::string::npos);
  e2e::Launch launch;
  launch.stdout_path = home.File("status-out.txt");
  const RunResult status =
      e2e::RunArdenkeep({"status", "--home", home.dir(), "--now", "2024-03-15 10:00"},
                        home.File("status-err.txt"), launch);
  EXPECT_EQ(status.status, 4) << status.err;
  EXPECT_NE(fakes::ReadWholeFile(launch.stdout_path).find(named), std::string::npos)
      << fakes::ReadWholeFile(launch.stdout_path);
}

}  // namespace
}  // namespace ardenkeep

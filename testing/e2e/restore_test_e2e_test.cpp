// The scheduled restore test: the real binary restores what the real service backed up as a
// scratch database on the SQL Server stand-in, checks it with DBCC CHECKDB and drops it again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::Launch;
using e2e::RunResult;
using standin::StandinProcess;

const char* const kScratch = "StockHollow_ArdenkeepCheck";

// One restore test's outcome.
struct Case {
  const char* what;
  std::string faults;
  bool small_disk;  // the scratch folder on a file system of one page
  bool restored;    // a RESTORE DATABASE of the scratch database was sent
  bool dropped;     // and the server had the scratch database afterwards, so it was dropped
  const char* reason;
};

class RestoreTestEndToEnd : public EndToEnd {
 protected:
  // The stand-in with its clock in a file, so its backups carry the days the runs pretend.
  std::string Config(const std::string& faults) const {
    return ServerClockSection() + "[database StockHollow]\ntables = T0101\n" + faults;
  }
  // A full backup on Friday 2024-03-15 and a differential on Saturday, each at 17:30; the
  // restore test on Sundays from 03:00 into scratch/.
  void BackUpFridayAndSaturday(const StandinProcess& sql) {
    fs::create_directories(scratch);
    Configure(sql.port(), {{"BKPath", home.File("backup")},
                           {"FullType", "2"},
                           {"FullDay1", "금"},
                           {"FullTime", "17:00"},
                           {"IncType", "2"},
                           {"IncBDay1", "토"},
                           {"IncBTime", "17:00"},
                           {"RestoreTest", "1"},
                           {"RestoreTestDay", "일"},
                           {"RestoreTestTime", "03:00"},
                           {"RestoreTestPath", scratch}});
    for (const std::string day : {"2024-03-15", "2024-03-16"}) {
      ServerClock(day + " 17:30");
      const RunResult run = Run(day + " 17:30");
      ASSERT_EQ(run.status, 0) << day << "\n" << run.err;
    }
    ServerClock("2024-03-17 03:30");
  }
  struct Output {
    int status = -1;
    std::string out;
  };
  Output Status(bool json) {
    std::vector<std::string> args = {"status", "--home", home.dir(), "--now", "2024-03-17 04:00"};
    if (json) args.push_back("--json");
    Launch launch;
    launch.stdout_path = home.File("status-out.txt");
    const RunResult run = e2e::RunArdenkeep(args, home.File("status-err.txt"), launch);
    return {run.status, fakes::ReadWholeFile(launch.stdout_path)};
  }
  static std::string Events(const StandinProcess& sql, const std::string& text) {
    return sql
        .QueryScalar("StockHollow",
                     "select count(*) from StockHollow.dbo.T0245 where C003 = 'StockHollow' and "
                     "C004 = '" +
                         text + "'")
        .value_or("?");
  }
  // The statements that named a database in a RESTORE DATABASE, DBCC or DROP DATABASE.
  static std::vector<std::string> DatabaseWork(const StandinProcess& sql) {
    std::vector<std::string> work;
    for (const std::string& line : sql.trace_lines())
      if (line.starts_with("RESTORE DATABASE") || line.starts_with("DBCC") ||
          line.starts_with("DROP DATABASE"))
        work.push_back(line);
    return work;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // Backs up, runs Sunday's restore test and checks its event, the journal's reason, the exit
  // status of the tick, status and status --json, and the scratch database gone from the
  // server, its files from the folder, afterwards.
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home.dir());
    fs::create_directories(home.dir());
    StandinProcess sql(Config(c.faults));
    BackUpFridayAndSaturday(sql);
    Launch launch;
    if (c.small_disk)
      launch.prefix = {
          "unshare", "--mount", "sh", "-c", "mount -t tmpfs -o size=4k tmpfs \"$0\" && exec \"$@\"",
          scratch};

    const RunResult sunday = Run("2024-03-17 03:30", launch);

    const bool passed = *c.reason == '\0';
    EXPECT_EQ(sunday.status, passed ? 0 : 4) << sunday.err;
    EXPECT_EQ(Events(sql, "Restore Test OK"), passed ? "1" : "0");
    EXPECT_EQ(Events(sql, "Restore Test Fail!!!"), passed ? "0" : "1");
    if (!passed) {
      EXPECT_TRUE(Has(sunday.err, std::string("Restore Test Fail!!! (") + c.reason)) << sunday.err;
    }
    // Only the scratch database was ever named, and it is gone with its files.
    const std::vector<std::string> work = DatabaseWork(sql);
    EXPECT_EQ(!work.empty(), c.restored);
    for (const std::string& statement : work) {
      EXPECT_TRUE(Has(statement, kScratch)) << statement;
    }
    EXPECT_EQ(!work.empty() && Has(work.back(), "DROP DATABASE [StockHollow_ArdenkeepCheck]"),
              c.dropped);
    EXPECT_EQ(sql.QueryScalar("master", std::string("select count(*) from sys.databases where "
                                                    "name = '") +
                                            kScratch + "'"),
              "0");
    EXPECT_TRUE(fs::is_empty(scratch));

    const Output text = Status(false);
    EXPECT_TRUE(Has(text.out, "    last restore test:    2024-03-17 03:30:")) << text.out;
    EXPECT_TRUE(Has(text.out, passed ? " OK\n" : std::string(" failed: ") + c.reason)) << text.out;
    if (!passed) {
      EXPECT_TRUE(Has(text.out, "the restore test of StockHollow on 2024-03-17 03:30:"))
          << text.out;
    }
    const Output json = Status(true);
    EXPECT_TRUE(Has(json.out, passed ? R"("outcome": "OK")" : R"("outcome": "Fail")")) << json.out;

    // Once that day: the next tick tests nothing more.
    ASSERT_EQ(Run("2024-03-17 04:00", launch).status, 0);
    EXPECT_EQ(DatabaseWork(sql).size(), work.size());
  }

  std::string scratch = home.File("scratch");
};

// A sound chain, a damaged backup and a restored database CHECKDB finds damaged.
TEST_F(RestoreTestEndToEnd, EachOutcomeIsToldAndTheScratchDatabaseIsGoneAfterwards) {
  const Case cases[] = {
      {"a sound chain", "", false, true, true, ""},
      {"a damaged backup", "[faults]\ndamage_backups = truncate\n", false, true, false,
       "the restore failed: "},
      {"a damaged restored database", "[faults]\ndamage_restored = *_ArdenkeepCheck\n", false, true,
       true, "DBCC CHECKDB found errors: "},
  };
  for (const Case& c : cases) Check(c);
}

// The scratch folder on a file system of one page (a private mount namespace, as the low-disk
// warning's test makes one): the space the backup's file list needs is not there, so nothing
// is restored.
TEST_F(RestoreTestEndToEnd, TooLittleSpaceSkipsTheDatabaseWithTheSpaceNeeded) {
  if (std::system("unshare --mount true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no private mount namespace here: a small file system cannot be made";
  Check({"too little space", "", true, false, false, "not enough space: the restore needs "});
}

}  // namespace
}  // namespace ardenkeep

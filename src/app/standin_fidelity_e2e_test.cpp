// The service against the SQL Server stand-in where the stand-in imitates a real server's limits
// and older releases: a pass here must mean the service works against such a server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::StandinProcess;

// The largest install: six slots in use and Pixelhold on the server besides (not added: no slot
// is free), with the four system databases and more user databases than SQLite attaches at
// once. Every slot gets a whole backup of its own database.
TEST_F(EndToEnd, ASixDatabaseInstallBacksUpEverySlot) {
  const std::vector<std::string> slots = {"StockHollow", "Ledger", "Payroll",
                                          "Stores",      "Sales",  "Archive"};
  std::string config = "[database StockHollow]\ntables = T0101\n";
  for (size_t k = 1; k < slots.size(); ++k) config += "[database " + slots[k] + "]\n";
  config += "[database Pixelhold]\n[database Spare1]\n[database Spare2]\n";
  StandinProcess sql(config);
  fs::create_directories(home.File("backup"));
  Configure(sql.port(),
            {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
  for (size_t k = 1; k < slots.size(); ++k)
    settings.Write("DBServer", "BackupDB" + std::to_string(k + 1), slots[k]);

  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<std::string> expected;
  for (const auto& db : slots) expected.push_back(db + "(20240315).ful");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(BackupFiles(), expected) << LogFile();
  for (const auto& db : slots) {
    const auto sets = standin::ReadBackupFile(home.File("backup/" + db + "(20240315).ful"));
    ASSERT_EQ(sets.size(), 1u) << db;
    EXPECT_EQ(sets[0].database, db);
    EXPECT_EQ(sets[0].kind, "FULL");
  }
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where "
                            "C004 = 'Full Backup Fail!!!'"),
            "0");
}

// The older releases answer the login with their own TDS version (7.1, 7.2, 7.3) and the
// service's driver, asking for 7.4, goes down to it; the service still connects, learns the
// release and backs up, compressed where the release (Enterprise) has compression (2008 on).
struct Release {
  const char* product_version;
  bool compressed;
};

class OlderRelease : public EndToEnd, public ::testing::WithParamInterface<Release> {};

TEST_P(OlderRelease, TheServiceConnectsAndBacksUp) {
  StandinProcess sql(std::string("[server]\nproduct_version = ") + GetParam().product_version +
                     "\n[database StockHollow]\ntables = T0101\n");
  fs::create_directories(home.File("backup"));
  Configure(sql.port(),
            {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});

  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 0) << run.err;

  const auto sets = standin::ReadBackupFile(home.File("backup/StockHollow(20240315).ful"));
  ASSERT_EQ(sets.size(), 1u) << LogFile();
  EXPECT_EQ(sets[0].kind, "FULL");
  EXPECT_EQ(sets[0].compressed, GetParam().compressed);
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where "
                            "C004 = 'Full Backup 완료'"),
            "1");
}

INSTANTIATE_TEST_SUITE_P(Releases, OlderRelease,
                         ::testing::Values(Release{"8.00.2039", false},
                                           Release{"9.00.1399.06", false},
                                           Release{"10.0.1600.22", true},
                                           Release{"10.50.1600.1", true}));

}  // namespace
}  // namespace ardenkeep

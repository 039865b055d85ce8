// The service against the SQL Server stand-in where the stand-in imitates a real server's limits
// and older releases: a pass here must mean the service works against such a server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/e2e/e2e_harness.h"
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

// The service writes its Korean texts through '...' literals into varchar columns and paths:
// the event log (T0245.C003 and C004), the KeyPart progress (T0500.C051), the differential
// backup's NAME and the backup file's path, which holds the database's name. What the server
// keeps of them is what the current database's code page holds, as on a real server; whatever
// it keeps, every event is in the table or, where the table refuses it (too long in that code
// page), in the log file, and a backup that cannot be written is reported as failed.
struct CollationRun {
  const char* name;
  const char* collation;
  const char* keypart_done;  // "KeyPart정리 완료!!!" as T0500.C051 and T0245.C004 keep it
  const char* diff_name;     // NAME of StockHollow's differential backup set
  const char* source;        // the Korean database's name as T0245.C003 keeps it; "" too long
  size_t backup_files;       // full and differential of both databases: 4
};

void PrintTo(const CollationRun& c, std::ostream* os) { *os << c.name; }

// A KeyPart database (the prefix) with a Korean name: 19 bytes in code page 949 (C003 is
// varchar(20)), 23 in UTF-8.
constexpr auto kKoreanDatabase = "BRAXONVILLE재고관리";

class Collations : public EndToEnd, public ::testing::WithParamInterface<CollationRun> {
 protected:
  static std::string StandinConfig(const CollationRun& c) {
    const std::string collation = std::string("collation = ") + c.collation + "\n";
    return "[database StockHollow]\n" + collation + "tables = T0101\n[database " + kKoreanDatabase +
           "]\n" + collation +
           "tables = T0500, T0501, SETUP\nkeypart_procedures = row 1\n"
           "sql = update T0500 set C001 = '3', C012 = '1', C031 = '1', C033 = '1'\n";
  }

  // Every event the run echoed (stderr, "ardenkeep: [source] text") is a row of T0245 or a line
  // of the log file. A text equal to the one before is dropped by design. The table is searched
  // with '...' literals, which the database turns into what it stored.
  void ExpectNoEventLost(const StandinProcess& sql, const std::string& err) {
    std::istringstream lines(err);
    std::string line, previous;
    const std::string file = LogFile();
    int events = 0;
    while (std::getline(lines, line)) {
      if (!line.starts_with("ardenkeep: ")) continue;
      std::string source, text = line.substr(11);
      if (text.starts_with("[")) {
        const size_t end = text.find("] ");
        source = text.substr(1, end - 1);
        text = text.substr(end + 2);
      }
      // Lines for the journal alone, no events.
      if (text.starts_with("statement failed: ") || text.ends_with(" is not on the server"))
        continue;
      // The echo of an event adds the server's reason: "text ([SQLSTATE] (number) message)".
      if (const size_t reason = text.find(" (["); reason != std::string::npos) text.resize(reason);
      if (text == previous) continue;
      previous = text;
      ++events;
      if (file.find(text) != std::string::npos) continue;
      const auto quoted = [](std::string v) {
        for (size_t at = v.find('\''); at != std::string::npos; at = v.find('\'', at + 2))
          v.insert(at, "'");
        return "'" + v + "'";
      };
      EXPECT_EQ(sql.QueryScalar("StockHollow", "select count(*) from T0245 where C003 = " +
                                                   quoted(source) + " and C004 = " + quoted(text)),
                "1")
          << "event lost: [" << source << "] " << text << "\n"
          << file;
    }
    EXPECT_GT(events, 5) << err;
  }
};

TEST_P(Collations, KoreanTextsKeepWhatTheCodePageHoldsAndNoEventIsLost) {
  const CollationRun& c = GetParam();
  StandinProcess sql(StandinConfig(c));
  fs::create_directories(home.File("backup"));
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "00:00"},
                         {"IncType", "3"},
                         {"IncBTime", "00:00"}});
  settings.Write("DBServer", "BackupDB2", kKoreanDatabase);

  const RunResult run = Run("2024-03-15 09:00");
  // A backup that failed makes the tick fail (exit status 4).
  ASSERT_EQ(run.status, c.backup_files == 4 ? 0 : 4) << run.err;
  EXPECT_EQ(sql.QueryScalar("StockHollow", "select DATABASEPROPERTYEX(db_name(), 'Collation')"),
            c.collation);

  EXPECT_EQ(BackupFiles().size(), c.backup_files) << LogFile();
  if (c.backup_files < 4) {  // refused by the server: reported as a failure, not a success
    EXPECT_EQ(sql.QueryScalar("StockHollow",
                              "select count(*) from T0245 where C004 = 'Full Backup Fail!!!'"),
              "1");
  }
  const auto diff = standin::ReadBackupFile(home.File("backup/StockHollow(20240315).inc"));
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_EQ(diff[0].name, c.diff_name);

  // The KeyPart run completed; its progress text is what the code page holds.
  EXPECT_EQ(sql.SqliteScalar(kKoreanDatabase, "select C001 || ' ' || C051 from T0500"),
            std::string("1 ") + c.keypart_done);
  if (*c.source) {
    EXPECT_EQ(sql.SqliteScalar("StockHollow", std::string("select count(*) from T0245 where ") +
                                                  "C003 = '" + c.source + "' and C004 = '" +
                                                  c.keypart_done + "'"),
              "1");
  } else {
    // The name is too long for C003 in this code page: the event went to the file instead.
    EXPECT_NE(LogFile().find("Ardenkeep : KeyPart정리 완료!!!"), std::string::npos) << LogFile();
  }
  ExpectNoEventLost(sql, run.err);
}

INSTANTIATE_TEST_SUITE_P(
    Service, Collations,
    ::testing::Values(
        CollationRun{"KoreanWansungKeepsHangul", "Korean_Wansung_CI_AS", "KeyPart정리 완료!!!",
                     "StockHollow백업", kKoreanDatabase, 4},
        // What a real server does with this collation: Hangul in a varchar literal is "?", so
        // the Korean database's backup path holds "?" and its backups fail (and say so).
        CollationRun{"Latin1TurnsHangulIntoQuestionMarksAsARealServerDoes", "Latin1_General_CI_AS",
                     "KeyPart?? ?\?!!!", "StockHollow??", "BRAXONVILLE????", 2},
        // Three bytes a syllable: the Korean name outgrows C003 varchar(20), so its events go to
        // the file; the rest is whole.
        CollationRun{"Korean100Utf8KeepsHangulAndALongNameGoesToTheFile",
                     "Korean_100_CI_AS_SC_UTF8", "KeyPart정리 완료!!!", "StockHollow백업", "", 4}),
    [](const ::testing::TestParamInfo<CollationRun>& info) { return info.param.name; });

}  // namespace
}  // namespace ardenkeep

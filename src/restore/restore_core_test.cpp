#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/linux/posix_file_system.h"
#include "restore/restore_chain_choice.h"
#include "restore/restore_quoting.h"
#include "restore/restore_run.h"
#include "restore/restore_statements.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;

// One backup file in the folder and the header the server gives for it; a file without a
// header must never be asked about (the scripted server fails the test if it is).
struct BackupFixture {
  std::string name;
  std::optional<BackupSetHeader> header;
};

BackupSetHeader Full(const std::string& finish, const std::string& checkpoint) {
  BackupSetHeader h;
  h.backup_type = BackupSetHeader::kFull;
  h.database_name = "Sales";
  h.finish_date = finish;
  h.checkpoint_lsn = checkpoint;
  return h;
}

BackupSetHeader Differential(const std::string& finish, const std::string& base) {
  BackupSetHeader h;
  h.backup_type = BackupSetHeader::kDifferential;
  h.database_name = "Sales";
  h.finish_date = finish;
  h.checkpoint_lsn = "9" + base;
  h.differential_base_lsn = base;
  return h;
}

ScriptedSql::Answer HeaderRows(const BackupSetHeader& h) {
  return ScriptedSql::Rows(
      {"BackupName", "BackupType", "Position", "DatabaseName", "BackupSize", "FirstLSN", "LastLSN",
       "CheckpointLSN", "DatabaseBackupLSN", "BackupStartDate", "BackupFinishDate", "IsCopyOnly",
       "DifferentialBaseLSN", "DifferentialBaseGUID"},
      {{"set", std::to_string(h.backup_type), "1", h.database_name, "1048576", "1", "2",
        h.checkpoint_lsn, "1", h.finish_date, h.finish_date, "0",
        h.differential_base_lsn.empty() ? std::nullopt : std::optional(h.differential_base_lsn),
        std::nullopt}});
}

class RestoreCoreTest : public ::testing::Test {
 protected:
  // Each case its own folder, so that the scripted headers of one never answer another's.
  void NewFolder() {
    folder = tmp.File("case" + std::to_string(++cases));
    std::filesystem::create_directory(folder);
  }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  void Place(const std::vector<BackupFixture>& backups) {
    for (const BackupFixture& b : backups) {
      fakes::WriteWholeFile(Path(b.name), "");
      if (b.header)
        fake.OnExact("RESTORE HEADERONLY FROM DISK = N'" + Path(b.name) + "'",
                     HeaderRows(*b.header));
    }
  }
  void ListFiles(const std::string& name,
                 std::vector<std::vector<std::optional<std::string>>> rows) {
    fake.OnExact("RESTORE FILELISTONLY FROM DISK = N'" + Path(name) + "'",
                 ScriptedSql::Rows({"LogicalName", "PhysicalName", "Type", "Size"}, rows));
  }

  fakes::TempDir tmp;
  int cases = 0;
  std::string folder = tmp.dir();
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  ScriptedSql fake;
  PosixFileSystem files;
  ComSql sql{fake, values, settings};
};

TEST_F(RestoreCoreTest, ChoosesTheChainByHeadersNotByNames) {
  const BackupSetHeader full1 = Full("2026-12-01 22:00:05.000", "100");
  const BackupSetHeader full4 = Full("2026-12-04 22:00:05.000", "400");
  struct Case {
    std::string what;
    std::vector<BackupFixture> backups;
    std::string at;
    std::string full;  // empty: no chain, `error` says why
    std::string differential = "";
    std::vector<std::string> skipped = {};
    std::string error = "";
  };
  const std::vector<Case> cases = {
      {"full alone", {{"Sales(20261201).ful", full1}}, "2026-12-02 12:00", "Sales(20261201).ful"},
      {"full and the newest differential on its base",
       {{"Sales(20261201).ful", full1},
        {"Sales(20261202).inc", Differential("2026-12-02 22:00:04.000", "100")},
        {"Sales(20261203).inc", Differential("2026-12-03 22:00:04.000", "100")}},
       "2026-12-03 22:00",
       "Sales(20261201).ful",
       "Sales(20261203).inc"},
      {"a backup finished after the moment, even on its day, is not yet there",
       {{"Sales(20261201).ful", full1},
        {"Sales(20261202).inc", Differential("2026-12-02 22:00:04.000", "100")},
        {"Sales(20261203).inc", Differential("2026-12-03 22:00:04.000", "100")},
        {"Sales(20261204).ful", full4},
        {"Sales(20261204).inc", Differential("2026-12-04 22:10:00.000", "400")}},
       "2026-12-04 21:59",
       "Sales(20261201).ful",
       "Sales(20261203).inc"},
      {"a differential of another base is named and skipped for an older one of the right base",
       {{"Sales(20261201).ful", full1},
        {"Sales(20261202).inc", Differential("2026-12-02 22:00:04.000", "100")},
        {"Sales(20261203).inc", Differential("2026-12-03 22:00:04.000", "250")}},
       "2026-12-03 23:00",
       "Sales(20261201).ful",
       "Sales(20261202).inc",
       {"Sales(20261203).inc"}},
      {"the only differential has another base: the full alone",
       {{"Sales(20261201).ful", full1},
        {"Sales(20261203).inc", Differential("2026-12-03 22:00:04.000", "250")}},
       "2026-12-05 00:00",
       "Sales(20261201).ful",
       "",
       {"Sales(20261203).inc"}},
      {"copy-only files and other databases' files are never asked about",
       {{"Sales(20261201).ful", full1},
        {"Sales(20261202-101500).copy.ful", std::nullopt},
        {"Sales(20261202-101500).copy.inc", std::nullopt},
        {"SalesArchive(20261202).ful", std::nullopt},
        {"Sales(20261202).txt", std::nullopt}},
       "2026-12-03 00:00",
       "Sales(20261201).ful"},
      {"a moment before any full backup",
       {{"Sales(20261201).ful", std::nullopt},
        {"Sales(20261201).inc", std::nullopt},
        {"Sales(20261130).inc", std::nullopt}},
       "2026-11-30 23:59",
       "",
       "",
       {},
       "no full backup of Sales"},
      {"a full backup of the moment's day that finished later",
       {{"Sales(20261201).ful", full1}},
       "2026-12-01 21:59",
       "",
       "",
       {},
       "no full backup of Sales"},
      {"nothing at all", {}, "2026-12-01 12:00", "", "", {}, "no full backup of Sales"},
      {"not a moment", {}, "2026-12-01", "", "", {}, "is not a moment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewFolder();
    Place(c.backups);
    try {
      const RestoreChoice choice = ChooseRestoreChain(sql, files, folder, "Sales", c.at);
      EXPECT_TRUE(c.error.empty());
      EXPECT_EQ(choice.full.path, Path(c.full));
      EXPECT_EQ(choice.differential ? choice.differential->path : "",
                c.differential.empty() ? "" : Path(c.differential));
      std::vector<std::string> skipped;
      for (const std::string& s : choice.skipped) skipped.push_back(s.substr(0, s.find(':')));
      EXPECT_EQ(skipped, c.skipped);
    } catch (const ArdenkeepError& e) {
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST_F(RestoreCoreTest, SkippedDifferentialNamesBothLogSequenceNumbers) {
  Place({{"Sales(20261201).ful", Full("2026-12-01 22:00:05.000", "100")},
         {"Sales(20261202).inc", Differential("2026-12-02 22:00:04.000", "250")}});
  const RestoreChoice choice = ChooseRestoreChain(sql, files, folder, "Sales", "2026-12-03 00:00");
  ASSERT_EQ(choice.skipped.size(), 1u);
  EXPECT_EQ(choice.skipped[0],
            "Sales(20261202).inc: taken on top of another full backup (its base LSN 250 is not "
            "Sales(20261201).ful's checkpoint LSN 100)");
  EXPECT_EQ(choice.PointInTime(), "2026-12-01 22:00:05.000");
}

TEST_F(RestoreCoreTest, StatementsQuoteNamesAndPathsAndMoveEveryFile) {
  RestoreChoice chain{{"D:\\Back'up\\Sales(20261201).ful", Full("x", "100")},
                      ChosenBackup{"D:\\Back'up\\Sales(20261202).inc", Differential("y", "100")},
                      {}};
  const std::vector<BackupSetFile> set = {{"Sales", "D:\\Data\\Sales.mdf", "D", 1},
                                          {"Sales_log", "E:\\Logs\\Sales_log.ldf", "L", 1},
                                          {"Sales'2", "D:\\Data\\Sales2.ndf", "D", 1},
                                          {"Sales_log2", "E:\\Logs\\Sales_log2.ldf", "L", 1}};
  const std::vector<FileMove> kept = MovedFiles(set, "New]'Sales", "");
  EXPECT_EQ(RestoreStatements(chain, "New]'Sales", kept, true),
            (std::vector<std::string>{
                "RESTORE DATABASE [New]]'Sales] FROM DISK = N'D:\\Back''up\\Sales(20261201).ful' "
                "WITH MOVE N'Sales' TO N'D:\\Data\\New]''Sales.mdf', MOVE N'Sales_log' TO "
                "N'E:\\Logs\\New]''Sales_log.ldf', MOVE N'Sales''2' TO "
                "N'D:\\Data\\New]''Sales_2.ndf', MOVE N'Sales_log2' TO "
                "N'E:\\Logs\\New]''Sales_log2.ldf', REPLACE, NORECOVERY, STATS = 10",
                "RESTORE DATABASE [New]]'Sales] FROM DISK = N'D:\\Back''up\\Sales(20261202).inc' "
                "WITH RECOVERY, STATS = 10"}));
  // Into one folder; a full alone recovers at once and without MOVE keeps the recorded files.
  chain.differential.reset();
  const std::vector<FileMove> moved = MovedFiles(set, "Copy", "/srv/scratch");
  EXPECT_EQ(moved[0].path, "/srv/scratch/Copy.mdf");
  EXPECT_EQ(moved[3].path, "/srv/scratch/Copy_log2.ldf");
  EXPECT_EQ(RestoreStatements(chain, "Sales", {}, false),
            (std::vector<std::string>{"RESTORE DATABASE [Sales] FROM DISK = "
                                      "N'D:\\Back''up\\Sales(20261201).ful' WITH RECOVERY, "
                                      "STATS = 10"}));
}

TEST_F(RestoreCoreTest, RefusesWhatCannotBeQuotedSafely) {
  RestoreChoice chain{{"/b/Sales(20261201).ful", Full("x", "1")}, std::nullopt, {}};
  const std::vector<BackupSetFile> set = {{"Sales", "/data/Sales.mdf", "D", 1}};
  const std::string long_name(129, 'x');
  struct Case {
    std::string what;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"empty name", [&] { RestoreStatements(chain, "", {}, false); }},
      {"line break in a name", [&] { RestoreStatements(chain, "Sa\nles", {}, false); }},
      {"name over 128 characters", [&] { RestoreStatements(chain, long_name, {}, false); }},
      {"NUL-free but tabbed path",
       [&] {
         RestoreChoice tabbed = chain;
         tabbed.full.path = "/b/Sales\t.ful";
         RestoreStatements(tabbed, "Sales", {}, false);
       }},
      {"line break in a MOVE target",
       [&] {
         RestoreStatements(chain, "Sales", {{"Sales", "/data/x\r\n.mdf"}}, false);
       }},
      {"separator in a name that makes file names", [&] { MovedFiles(set, "..\\Sales", ""); }},
      {"slash in a name that makes file names", [&] { MovedFiles(set, "a/b", "/srv"); }},
      {"leading dot in a name that makes file names", [&] { MovedFiles(set, ".hidden", "/srv"); }},
      {"backup path with a control character", [&] { ReadBackupHeaders(sql, "/b/\x01.ful"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.call(), ArdenkeepError);
  }
  EXPECT_TRUE(fake.Statements().empty());
  // 128 characters, counted as the server counts them, are still a name.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  EXPECT_NO_THROW(QuotedDatabaseName(std::string(126, 'x') + emoji));
  EXPECT_THROW(QuotedDatabaseName(std::string(127, 'x') + emoji), ArdenkeepError);
}

TEST_F(RestoreCoreTest, ARunHandsOnProgressAndStopsAtTheFirstFailure) {
  Place({{"Sales(20261201).ful", Full("2026-12-01 22:00:05.000", "100")},
         {"Sales(20261202).inc", Differential("2026-12-02 22:00:04.000", "100")}});
  ScriptedSql::Answer full = ScriptedSql::Count(0);
  full.messages = {{3211, "50 percent processed."}, {3211, "100 percent processed."}};
  fake.OnPrefix("RESTORE DATABASE [Sales_Check] FROM DISK = N'" + Path("Sales(20261201).ful"),
                full);
  ScriptedSql::Answer diff = ScriptedSql::Error(
      "[42000] (3136) This differential backup cannot be restored because the database has not "
      "been restored to the correct earlier state.; [42000] (3013) RESTORE DATABASE is "
      "terminating abnormally.");
  diff.messages = {{3211, "10 percent processed."}};
  fake.OnPrefix("RESTORE DATABASE [Sales_Check] FROM DISK = N'" + Path("Sales(20261202).inc"),
                diff);
  const RestoreChoice chain = ChooseRestoreChain(sql, files, folder, "Sales", "2026-12-13 09:00");
  const std::vector<std::string> statements =
      RestoreStatements(chain, "Sales_Check", {{"Sales", "/srv/check/Sales_Check.mdf"}}, false);
  ASSERT_EQ(statements.size(), 2u);

  std::vector<std::string> progress;
  const RestoreOutcome outcome = RunRestoreStatements(sql, statements, [&](const SqlMessage& m) {
    progress.push_back(std::to_string(m.number) + " " + m.text);
  });

  EXPECT_EQ(progress,
            (std::vector<std::string>{"3211 50 percent processed.", "3211 100 percent processed.",
                                      "3211 10 percent processed."}));
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.started);
  EXPECT_NE(outcome.failure.find("(3136)"), std::string::npos);
  EXPECT_NE(outcome.failure.find("(3013)"), std::string::npos);
  EXPECT_EQ(fake.StatementsLimitedTo(StatementTimeLimit::zero()).size(), 4u)
      << "headers and restores wait as long as the server needs";
}

TEST_F(RestoreCoreTest, AFileOfAnotherDatabaseIsNeverAMoveTarget) {
  fake.OnPrefix("select d.name from sys.master_files", ScriptedSql::Value("name", "Payroll"));
  try {
    RefuseOtherDatabasesFiles(sql, {{"Sales", "/srv/check/Sales_Check.mdf"}}, "Sales_Check");
    FAIL() << "a file of another database was taken";
  } catch (const ArdenkeepError& e) {
    EXPECT_NE(std::string(e.what()).find("/srv/check/Sales_Check.mdf is a file of the database "
                                         "Payroll"),
              std::string::npos)
        << e.what();
  }
  for (const std::string& statement : fake.Statements())
    EXPECT_NE(statement.rfind("RESTORE DATABASE", 0), 0u) << statement;
}

}  // namespace
}  // namespace ardenkeep

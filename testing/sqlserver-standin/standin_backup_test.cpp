// BACKUP DATABASE as the full and differential backups send it: real
// files with a header and a consistent copy, and SQL Server's refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/fakes/temp_dir.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep::standin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string FullBackup(const std::string& db, const std::string& path, bool compression) {
  return "BACKUP DATABASE [" + db + "] TO DISK = '" + path +
         "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, " + (compression ? "COMPRESSION, " : "") +
         "NAME = 'Full Backup of " + db + "' ";
}

std::string DiffBackup(const std::string& db, const std::string& path, bool compression) {
  return "Backup DATABASE [" + db + "] TO DISK = '" + path +
         "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, " + (compression ? "COMPRESSION, " : "") +
         "DIFFERENTIAL, NAME = '" + db + "백업' ";
}

// Cuts the database copy of a backup set out of the file and counts a table's rows in it.
std::string CountInCopy(const std::string& file, const BackupSet& set, const std::string& folder,
                        const std::string& sql) {
  std::ifstream in(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string copy = folder + "/copy.sqlite";
  std::ofstream(copy, std::ios::binary) << all.substr(set.data_offset, set.size);
  sqlite3* db = nullptr;
  sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(StandinBackup, FullBackupWritesAFileWithHeaderAndConsistentCopy) {
  StandinProcess sql;
  const std::string dir = sql.folder() + "/Data_Backup";
  fs::create_directories(dir);
  const std::string path = dir + "/StockHollow(20240315).ful";
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  ASSERT_TRUE(c.Execute("insert into T0101 (C000, C001) values ('X1', 'second row')").ok);
  const HarnessResult r = c.Execute(FullBackup("StockHollow", path, true));
  ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
  EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);  // SQL Server's "Processed ... pages" messages
  EXPECT_TRUE(r.HasNative(3014));
  const auto sets = ReadBackupFile(path);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].database, "StockHollow");
  EXPECT_EQ(sets[0].name, "Full Backup of StockHollow");
  EXPECT_EQ(sets[0].kind, "FULL");
  EXPECT_TRUE(sets[0].compressed);
  EXPECT_EQ(sets[0].time.size(), 19u);
  EXPECT_EQ(CountInCopy(path, sets[0], sql.folder(), "select count(*) from T0101"), "2");

  // INIT overwrites the sets but keeps the media header: an uncompressed backup cannot join
  // the compressed media set (3098) until FORMAT writes a new one. Without INIT a set is
  // appended.
  const HarnessResult mixed = c.Execute(FullBackup("StockHollow", path, false));
  EXPECT_EQ(mixed.native_error(), 3098);
  EXPECT_TRUE(mixed.HasNative(3013));
  EXPECT_TRUE(ReadBackupFile(path)[0].compressed);
  ASSERT_TRUE(c.Execute("BACKUP DATABASE [StockHollow] TO DISK = '" + path +
                        "' WITH FORMAT, NAME = 'new media'")
                  .ok);
  ASSERT_TRUE(c.Execute(FullBackup("StockHollow", path, false)).ok);
  EXPECT_EQ(ReadBackupFile(path).size(), 1u);
  EXPECT_FALSE(ReadBackupFile(path)[0].compressed);
  ASSERT_TRUE(c.Execute("BACKUP DATABASE [StockHollow] TO DISK = '" + path +
                        "' WITH NOINIT, NAME = 'again'")
                  .ok);
  ASSERT_EQ(ReadBackupFile(path).size(), 2u);
  EXPECT_EQ(ReadBackupFile(path)[1].name, "again");
}

// What SQL Server refuses about the options and the file before it writes anything: each
// refusal is its own error followed by 3013, and the file stays as it was.
TEST(StandinBackup, RefusesConflictingOptionsAndFilesThatAreNoMatchingMediaSet) {
  StandinProcess sql;
  const std::string dir = sql.folder() + "/bk";
  fs::create_directories(dir);
  const std::string plain = dir + "/plain.bak";
  const std::string packed = dir + "/packed.bak";
  const std::string junk = dir + "/notes.txt";
  const std::string cut = dir + "/cut.bak";
  const std::string flipped = dir + "/flipped.bak";
  const std::string header_cut = dir + "/header-cut.bak";
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  ASSERT_TRUE(c.Execute(FullBackup("StockHollow", plain, false)).ok);
  ASSERT_TRUE(c.Execute(FullBackup("StockHollow", packed, true)).ok);
  std::ofstream(junk) << "not a backup\n";
  {
    std::ifstream in(plain, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::string changed = whole;  // a byte of the database copy changed: fails the checksum
    changed[changed.size() / 2] ^= 0x01;
    std::ofstream(flipped, std::ios::binary) << changed;
    std::ofstream(header_cut, std::ios::binary) << whole.substr(0, 60);  // inside the header
  }
  const auto backup = [](const std::string& path, const std::string& options) {
    return "BACKUP DATABASE [StockHollow] TO DISK = '" + path + "' WITH " + options;
  };
  struct Case {
    std::string sql;
    int error;
    std::string text;
  };
  const Case cases[] = {
      {backup(plain, "INIT, NOINIT"), 3031, "Option 'noinit' conflicts with option(s) 'init'."},
      {backup(plain, "COMPRESSION, NO_COMPRESSION"), 3031,
       "Option 'no_compression' conflicts with option(s) 'compression'."},
      {backup(plain, "INIT, SKIP, INIT"), 3031, "Option 'init' conflicts with option(s) 'init'."},
      {backup(plain, "INIT, NOFORMAT, COMPRESSION"), 3098,
       "'COMPRESSION' was requested after the media was formatted with an incompatible "
       "structure."},
      {backup(plain, "NOINIT, COMPRESSION"), 3098, "either omit 'COMPRESSION' or specify"},
      {backup(packed, "INIT, NOFORMAT"), 3098, "'NO_COMPRESSION' was requested"},
      {backup(junk, "NOINIT"), 3241, "The media family on device '" + junk + "' is incorrectly"},
      {backup(junk, "INIT, NOFORMAT"), 3241, "incorrectly formed"},
      {backup(header_cut, "NOINIT"), 3241, "incorrectly formed"},
      {backup(cut, "NOINIT"), 3266, "The backup data at the end of \"" + cut + "\""},
      {backup(flipped, "NOINIT"), 3266, "The backup data at the end of \"" + flipped + "\""},
  };
  for (const Case& k : cases) {
    const HarnessResult r = c.Execute(k.sql);
    EXPECT_FALSE(r.ok) << k.sql;
    EXPECT_EQ(r.native_error(), k.error) << k.sql;
    ASSERT_FALSE(r.diags.empty()) << k.sql;
    EXPECT_THAT(r.diags[0].message, HasSubstr(k.text)) << k.sql;
    EXPECT_TRUE(r.HasNative(3013)) << k.sql;
  }
  EXPECT_EQ(ReadBackupFile(plain).size(), 1u);
  EXPECT_FALSE(ReadBackupFile(plain)[0].compressed);
  std::ifstream kept(junk);
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "not a backup");

  // FORMAT writes a new media set over any of them; INIT overwrites a set cut short.
  ASSERT_TRUE(c.Execute(backup(junk, "FORMAT, COMPRESSION")).ok);
  EXPECT_TRUE(ReadBackupFile(junk)[0].compressed);
  ASSERT_TRUE(c.Execute(backup(cut, "INIT")).ok);
  EXPECT_EQ(ReadBackupFile(cut).size(), 1u);
}

TEST(StandinBackup, DifferentialNeedsAFullBackupFirst) {
  StandinProcess sql;
  const std::string dir = sql.folder() + "/bk";
  fs::create_directories(dir);
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const HarnessResult refused =
      c.Execute(DiffBackup("StockHollow", dir + "/StockHollow(20240315).inc", true));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.native_error(), 3035);
  EXPECT_TRUE(refused.HasNative(3013));
  EXPECT_FALSE(fs::exists(dir + "/StockHollow(20240315).inc"));
  ASSERT_TRUE(c.Execute(FullBackup("StockHollow", dir + "/StockHollow(20240314).ful", true)).ok);
  const HarnessResult diff =
      c.Execute(DiffBackup("StockHollow", dir + "/StockHollow(20240315).inc", true));
  ASSERT_TRUE(diff.ok) << (diff.diags.empty() ? "" : diff.diags[0].message);
  const auto sets = ReadBackupFile(dir + "/StockHollow(20240315).inc");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].kind, "DIFFERENTIAL");
  EXPECT_EQ(sets[0].name, "StockHollow백업");
  EXPECT_FALSE(sets[0].base.empty());
}

TEST(StandinBackup, TheLastFullBackupIsKeptInTheDatabaseFile) {
  StandinProcess sql;
  fs::create_directories(sql.folder() + "/bk");
  EXPECT_EQ(sql.SqliteScalar("StockHollow",
                             "select count(*) from __standin_meta where key = 'last_full_backup'"),
            "0");
  ASSERT_TRUE(
      sql.Query("StockHollow", FullBackup("StockHollow", sql.folder() + "/bk/a.ful", false)).ok);
  EXPECT_EQ(sql.SqliteScalar("StockHollow",
                             "select count(*) from __standin_meta where key = 'last_full_backup'"),
            "1");
}

TEST(StandinBackup, MissingOrUnwritableFolderIs3201) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const HarnessResult missing =
      c.Execute(FullBackup("StockHollow", sql.folder() + "/nowhere/x.ful", true));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.native_error(), 3201);
  EXPECT_THAT(missing.diags[0].message, HasSubstr("Operating system error 3"));
  EXPECT_TRUE(missing.HasNative(3013));
  const std::string locked = sql.folder() + "/locked";
  fs::create_directories(locked);
  chmod(locked.c_str(), 0555);
  const HarnessResult denied = c.Execute(FullBackup("StockHollow", locked + "/x.ful", true));
  EXPECT_EQ(denied.native_error(), 3201);
  EXPECT_THAT(denied.diags[0].message, HasSubstr("Operating system error 5"));
  EXPECT_FALSE(fs::exists(locked + "/x.ful"));
  // A Windows path names no folder on this server.
  EXPECT_EQ(c.Execute(FullBackup("StockHollow", "D:\\Data_Backup\\StockHollow(20240315).ful", true))
                .native_error(),
            3201);
}

TEST(StandinBackup, AMappedWindowsDriveIsAFolderOfThisMachine) {
  fakes::TempDir drive;
  StandinProcess sql("[server]\ndrive_Z = " + drive.dir() + "\n[database StockHollow]\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  fs::create_directories(drive.File("Data_Backup"));
  ASSERT_TRUE(
      c.Execute(FullBackup("StockHollow", "z:\\Data_Backup\\StockHollow(20240315).ful", true)).ok);
  EXPECT_TRUE(fs::exists(drive.File("Data_Backup/StockHollow(20240315).ful")));
  // Another drive is still no folder here.
  EXPECT_EQ(c.Execute(FullBackup("StockHollow", "D:\\Data_Backup\\x.ful", true)).native_error(),
            3201);
}

TEST(StandinBackup, UnknownDatabaseIs911) {
  StandinProcess sql;
  fs::create_directories(sql.folder() + "/bk");
  const HarnessResult r =
      sql.Query("StockHollow", FullBackup("Nowhere", sql.folder() + "/bk/n.ful", true));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.native_error(), 911);
  EXPECT_TRUE(r.HasNative(3013));
}

TEST(StandinBackup, CompressionNeedsAnEditionThatSupportsIt) {
  StandinProcess express(
      "[server]\nproduct_version = 15.0.2000.5\nengine_edition = 4\n[database StockHollow]\ntables "
      "= T0101\n");
  fs::create_directories(express.folder() + "/bk");
  const HarnessResult r =
      express.Query("StockHollow", FullBackup("StockHollow", express.folder() + "/bk/c.ful", true));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.native_error(), 1844);
  EXPECT_THAT(r.diags[0].message, HasSubstr("COMPRESSION is not supported on Express Edition"));
  EXPECT_TRUE(
      express.Query("StockHollow", FullBackup("StockHollow", express.folder() + "/bk/c.ful", false))
          .ok);

  StandinProcess standard2008(
      "[server]\nproduct_version = 10.0.1600.22\nengine_edition = 2\n[database StockHollow]\n");
  fs::create_directories(standard2008.folder() + "/bk");
  EXPECT_EQ(standard2008
                .Query("StockHollow",
                       FullBackup("StockHollow", standard2008.folder() + "/bk/c.ful", true))
                .native_error(),
            1844);
  StandinProcess standard2008r2(
      "[server]\nproduct_version = 10.50.1600.1\nengine_edition = 2\n[database StockHollow]\n");
  fs::create_directories(standard2008r2.folder() + "/bk");
  EXPECT_TRUE(standard2008r2
                  .Query("StockHollow",
                         FullBackup("StockHollow", standard2008r2.folder() + "/bk/c.ful", true))
                  .ok);

  // SQL Server 2005 does not know the option at all.
  StandinProcess old("[server]\nproduct_version = 9.00.1399.06\n[database StockHollow]\n");
  fs::create_directories(old.folder() + "/bk");
  EXPECT_EQ(old.Query("StockHollow", FullBackup("StockHollow", old.folder() + "/bk/c.ful", true))
                .native_error(),
            155);
  EXPECT_TRUE(
      old.Query("StockHollow", FullBackup("StockHollow", old.folder() + "/bk/c.ful", false)).ok);
}

TEST(StandinBackup, BackupOfPixelholdWhenItExists) {
  StandinProcess sql("[database StockHollow]\ntables = T0101\n[database Pixelhold]\n");
  fs::create_directories(sql.folder() + "/bk");
  const HarnessResult r = sql.Query(
      "StockHollow", FullBackup("Pixelhold", sql.folder() + "/bk/Pixelhold(20240315).ful", true));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ReadBackupFile(sql.folder() + "/bk/Pixelhold(20240315).ful").at(0).database,
            "Pixelhold");
}

}  // namespace
}  // namespace ardenkeep::standin

namespace ardenkeep::standin {
namespace {

TEST(StandinBackup, LogBackupNeedsFullRecoveryAndAFullBackup) {
  StandinProcess sql;
  fs::create_directories(sql.folder() + "/bk");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const std::string log = "BACKUP LOG [StockHollow] TO DISK = '" + sql.folder() + "/bk/l.trn'";
  EXPECT_EQ(c.Execute(log).native_error(), 4214);
  ASSERT_TRUE(c.Execute(FullBackup("StockHollow", sql.folder() + "/bk/f.ful", false)).ok);
  const HarnessResult ok = c.Execute(log);
  EXPECT_TRUE(ok.ok) << (ok.diags.empty() ? "" : ok.diags[0].message);
  EXPECT_EQ(ReadBackupFile(sql.folder() + "/bk/l.trn").at(0).kind, "LOG");
  ASSERT_TRUE(c.Execute("ALTER DATABASE [StockHollow] SET RECOVERY SIMPLE WITH NO_WAIT").ok);
  EXPECT_EQ(c.Execute(log).native_error(), 4208);
}

TEST(StandinBackup, BareFileNameGoesToTheDefaultBackupFolder) {
  StandinProcess sql;
  ASSERT_TRUE(sql.Query("StockHollow", FullBackup("StockHollow", "bare.bak", false)).ok);
  EXPECT_EQ(ReadBackupFile(sql.data_dir() + "/backup/bare.bak").size(), 1u);
}

}  // namespace
}  // namespace ardenkeep::standin

namespace ardenkeep::standin {
namespace {

std::string Verify(const std::string& path) {
  return "RESTORE VERIFYONLY FROM DISK = '" + path + "'";
}

// The server's text of message `native`, without the driver's "[FreeTDS][SQL Server]".
std::string Message(const HarnessResult& r, int native) {
  for (const auto& d : r.diags)
    if (d.native == native) return d.message.substr(d.message.rfind(']') + 1);
  return "(no message " + std::to_string(native) + ")";
}

// A real backup file to spoil, and its bytes.
struct GoodBackup {
  explicit GoodBackup(StandinProcess& sql) : path(sql.folder() + "/bk/StockHollow(20240315).ful") {
    fs::create_directories(sql.folder() + "/bk");
    const HarnessResult r = sql.Query("StockHollow", FullBackup("StockHollow", path, true));
    EXPECT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
    EXPECT_TRUE(ReadFileBytes(path, bytes));
  }
  std::string path;
  std::string bytes;
};

TEST(StandinRestore, VerifyOnlyFindsEveryWholeBackupValid) {
  StandinProcess sql;
  const std::string dir = sql.folder() + "/it's here";  // the path is a literal, quotes doubled
  fs::create_directories(dir);
  const std::string quoted = sql.folder() + "/it''s here";
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  ASSERT_TRUE(c.Execute(FullBackup("StockHollow", quoted + "/s.ful", false)).ok);
  ASSERT_TRUE(c.Execute(DiffBackup("StockHollow", quoted + "/s.inc", true)).ok);
  ASSERT_TRUE(c.Execute("BACKUP DATABASE [StockHollow] TO DISK = 'bare.bak'").ok);
  ASSERT_TRUE(c.Execute("BACKUP DATABASE [StockHollow] TO DISK = 'bare.bak' WITH NOINIT").ok);

  for (const std::string& device :
       {quoted + "/s.ful", quoted + "/s.inc", std::string("bare.bak")}) {
    SCOPED_TRACE(device);
    const HarnessResult r = c.Execute(Verify(device));
    EXPECT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Message(r, 3262), "The backup set on file 1 is valid.");
  }
  // The statement checks the file and nothing else; a log restore is not taken at all.
  EXPECT_EQ(c.Execute("RESTORE LOG [StockHollow] FROM DISK = 'bare.bak'").native_error(), 102);
  EXPECT_EQ(c.Execute("select count(*) from T0101").Scalar(), "1");
}

// The '...' texts of BACKUP are varchar of the current database first: on Latin1 the Hangul of
// a folder becomes "?", which no Windows path may hold (3201, operating system error 123), and
// the set's NAME keeps "?"; N'...' keeps both whole.
TEST(StandinBackup, ALatin1DatabaseLosesTheHangulOfNonUnicodePathsAndNames) {
  StandinProcess sql("[database Latin]\ncollation = Latin1_General_CI_AS\n");
  const std::string dir = sql.folder() + "/백업";
  fs::create_directories(dir);
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("Latin")));
  const HarnessResult lost = c.Execute(FullBackup("Latin", dir + "/Latin.ful", false));
  ASSERT_FALSE(lost.ok);
  EXPECT_EQ(lost.native_error(), 3201);
  EXPECT_TRUE(lost.HasNative(3013));
  EXPECT_THAT(lost.diags[0].message, HasSubstr("/?\?/Latin.ful'. Operating system error 123("));
  EXPECT_FALSE(fs::exists(dir + "/Latin.ful"));

  const HarnessResult whole = c.Execute("BACKUP DATABASE [Latin] TO DISK = N'" + dir +
                                        "/Latin.ful' WITH INIT, NAME = '정리 Latin'");
  ASSERT_TRUE(whole.ok) << (whole.diags.empty() ? "" : whole.diags[0].message);
  const auto sets = ReadBackupFile(dir + "/Latin.ful");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].name, "?? Latin");
}

TEST(StandinRestore, VerifyOnlyRefusesWhatIsNoWholeBackupWithTheServersErrors) {
  StandinProcess sql;
  const GoodBackup good(sql);
  const std::string dir = sql.folder() + "/bk/";
  struct Case {
    std::string name;
    std::string content;  // written to dir + name; nothing written when name is "absent"
    int error;
    std::string message;
  } cases[] = {
      {"absent", "", 3201,
       "Cannot open backup device '" + dir +
           "absent'. Operating system error 2(The system cannot find the file specified.)."},
      {"no-folder/x.ful", "", 3201,
       "Cannot open backup device '" + dir +
           "no-folder/x.ful'. Operating system error 3(The system cannot find the path "
           "specified.)."},
      {"empty.ful", "", 3241,
       "The media family on device '" + dir +
           "empty.ful' is incorrectly formed. SQL Server cannot process this media family."},
      {"text.ful", "just some text\n", 3241,
       "The media family on device '" + dir +
           "text.ful' is incorrectly formed. SQL Server cannot process this media family."},
      {"cut.ful", good.bytes.substr(0, good.bytes.size() - 1), 3203,
       "Read on \"" + dir + "cut.ful\" failed: 38(Reached the end of the file.)"},
      {"header-cut.ful", good.bytes.substr(0, 60), 3203,
       "Read on \"" + dir + "header-cut.ful\" failed: 38(Reached the end of the file.)"},
      {"flipped.ful",
       [&] {
         std::string b = good.bytes;
         b[b.size() / 2] ^= 0x10;
         return b;
       }(),
       3189, "Damage to the backup set was detected."},
  };
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.name != "absent" && !k.name.starts_with("no-folder"))
      std::ofstream(dir + k.name, std::ios::binary) << k.content;
    const HarnessResult r = c.Execute(Verify(dir + k.name));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.native_error(), k.error);
    EXPECT_EQ(Message(r, k.error), k.message);
    EXPECT_EQ(Message(r, 3013), "VERIFY DATABASE is terminating abnormally.");
  }
  // A folder in the file's place is refused as the server's account would be.
  fs::create_directories(dir + "folder.ful");
  EXPECT_THAT(Message(c.Execute(Verify(dir + "folder.ful")), 3201),
              HasSubstr("Operating system error 5(Access is denied.)"));
  // The good file itself is still valid: each case above spoiled a copy.
  EXPECT_TRUE(c.Execute(Verify(good.path)).ok);
}

// The checksum covers the header and the copy: whichever byte changes, and wherever the file
// ends early, the set is not taken for valid. (Checked in-process; the wire cases are above.)
TEST(StandinRestore, EveryFlippedByteAndEveryCutIsFound) {
  StandinProcess sql;
  const GoodBackup good(sql);
  BackupSet set;
  ASSERT_EQ(ParseBackupSet(good.bytes, 0, set), BackupSetState::kValid);
  ASSERT_GT(set.size, 0u);
  // Every byte of the header and the start of the copy, then a stride through the rest.
  const auto positions = [&] {
    std::vector<size_t> at;
    for (size_t i = 0; i < good.bytes.size(); i += i < set.data_offset + 64 ? 1 : 97)
      at.push_back(i);
    at.push_back(good.bytes.size() - 1);
    return at;
  }();
  for (const size_t i : positions) {
    for (const unsigned char mask : {0x01, 0x80}) {
      std::string spoiled = good.bytes;
      spoiled[i] = static_cast<char>(spoiled[i] ^ mask);
      BackupSet s;
      EXPECT_NE(ParseBackupSet(spoiled, 0, s), BackupSetState::kValid) << "byte " << i;
    }
    BackupSet s;
    EXPECT_NE(ParseBackupSet(std::string_view(good.bytes).substr(0, i), 0, s),
              BackupSetState::kValid)
        << "cut at " << i;
  }
}

TEST(StandinRestore, DamageSwitchSpoilsTheFileAfterASuccessfulBackup) {
  struct Case {
    std::string damage;
    int error;
  } cases[] = {{"truncate", 3203}, {"flip", 3189}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.damage);
    StandinProcess sql(
        "[database StockHollow]\ntables = T0101\n[faults]\ndamage_backups = " + k.damage + "\n");
    fs::create_directories(sql.folder() + "/bk");
    const std::string path = sql.folder() + "/bk/d.ful";
    HarnessOdbcClient c;
    ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
    const HarnessResult backup = c.Execute(FullBackup("StockHollow", path, true));
    EXPECT_TRUE(backup.ok);  // the server knows nothing of it
    EXPECT_TRUE(backup.HasNative(3014));
    const HarnessResult r = c.Execute(Verify(path));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.native_error(), k.error);
    EXPECT_TRUE(r.HasNative(3013));
    EXPECT_TRUE(ReadBackupFile(path).empty());
  }
}

}  // namespace
}  // namespace ardenkeep::standin

// RESTORE HEADERONLY / FILELISTONLY through the real ODBC driver: what the backup sets record
// (log sequence numbers, the differential base, dates, flags, the file list) and the server's
// refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "testing/sqlserver-standin/backup_format.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep::standin {
namespace {

namespace fs = std::filesystem;

std::string Backup(const std::string& path, const std::string& options) {
  return "BACKUP DATABASE [StockHollow] TO DISK = '" + path + "' WITH " + options;
}

std::string Message(const HarnessResult& r, int native) {
  for (const auto& d : r.diags)
    if (d.native == native) return d.message.substr(d.message.rfind(']') + 1);
  return "(no message " + std::to_string(native) + ")";
}

// One row of a result as column name -> value ("NULL" for NULL).
std::map<std::string, std::string> Row(const HarnessResult& r, size_t k) {
  std::map<std::string, std::string> row;
  for (size_t c = 0; c < r.columns.size(); ++c)
    row[r.columns[c]] = r.rows.at(k).at(c).value_or("NULL");
  return row;
}

std::map<std::string, std::string> Header(HarnessOdbcClient& c, const std::string& path) {
  const HarnessResult r = c.Execute("RESTORE HEADERONLY FROM DISK = '" + path + "'");
  EXPECT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
  EXPECT_EQ(r.rows.size(), 1u);
  return r.rows.empty() ? std::map<std::string, std::string>{} : Row(r, 0);
}

class StandinRestoreList : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_);
    ASSERT_TRUE(c_.Connect(sql_.connection_string("StockHollow")));
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  StandinProcess sql_;
  std::string dir_ = sql_.folder() + "/bk";
  HarnessOdbcClient c_;
};

// A differential is taken against the last full backup that was not COPY_ONLY, whoever took it:
// its DifferentialBaseLSN is that full's CheckpointLSN, its DifferentialBaseGUID that full's
// BackupSetGUID; each backup's LSNs come after the one before.
TEST_F(StandinRestoreList, HeadersRecordTheChainOfFullAndDifferentialBackups) {
  ASSERT_TRUE(c_.Execute(Backup(File("a.ful"), "INIT, NAME = 'first full'")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("a1.inc"), "INIT, DIFFERENTIAL")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("copy.ful"), "INIT, COPY_ONLY, CHECKSUM")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("a2.inc"), "INIT, DIFFERENTIAL, COMPRESSION")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("b.ful"), "INIT, CHECKSUM")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("b1.inc"), "INIT, DIFFERENTIAL")).ok);

  auto a = Header(c_, File("a.ful"));
  auto a1 = Header(c_, File("a1.inc"));
  auto copy = Header(c_, File("copy.ful"));
  auto a2 = Header(c_, File("a2.inc"));
  auto b = Header(c_, File("b.ful"));
  auto b1 = Header(c_, File("b1.inc"));

  // The values a client compares are those the file records, digit for digit (17 digits do
  // not survive a double).
  const BackupSet recorded = ReadBackupFile(File("a.ful")).at(0);
  EXPECT_EQ(a["CheckpointLSN"], std::to_string(recorded.checkpoint_lsn));
  EXPECT_EQ(a["CheckpointLSN"].size(), 17u);
  EXPECT_EQ(a["BackupSetGUID"], recorded.guid);

  struct Expected {
    const char* file;
    std::map<std::string, std::string>* header;
    const char* type;
    const char* description;
    const char* copy_only;
    const char* checksums;
    const char* compressed;
    std::string base_lsn;
    std::string base_guid;
  };
  const Expected table[] = {
      {"a.ful", &a, "1", "Database", "0", "0", "0", "NULL", "NULL"},
      {"a1.inc", &a1, "5", "Database Differential", "0", "0", "0", a["CheckpointLSN"],
       a["BackupSetGUID"]},
      {"copy.ful", &copy, "1", "Database", "1", "1", "0", "NULL", "NULL"},
      // The COPY_ONLY full is no base: the next differential still builds on the first full.
      {"a2.inc", &a2, "5", "Database Differential", "0", "0", "1", a["CheckpointLSN"],
       a["BackupSetGUID"]},
      {"b.ful", &b, "1", "Database", "0", "1", "0", "NULL", "NULL"},
      {"b1.inc", &b1, "5", "Database Differential", "0", "0", "0", b["CheckpointLSN"],
       b["BackupSetGUID"]},
  };
  std::string previous_last = "0";
  for (const Expected& e : table) {
    SCOPED_TRACE(e.file);
    auto& h = *e.header;
    EXPECT_EQ(h["BackupType"], e.type);
    EXPECT_EQ(h["BackupTypeDescription"], e.description);
    EXPECT_EQ(h["IsCopyOnly"], e.copy_only);
    EXPECT_EQ(h["HasBackupChecksums"], e.checksums);
    EXPECT_EQ(h["Compressed"], e.compressed);
    EXPECT_EQ(h["DifferentialBaseLSN"], e.base_lsn);
    EXPECT_EQ(h["DifferentialBaseGUID"], e.base_guid);
    EXPECT_EQ(h["DatabaseName"], "StockHollow");
    EXPECT_EQ(h["Position"], "1");
    EXPECT_NE(h["BackupStartDate"], "NULL");
    EXPECT_GE(h["BackupFinishDate"], h["BackupStartDate"]);
    // Same width, so text order is numeric order.
    EXPECT_LE(h["FirstLSN"], h["CheckpointLSN"]);
    EXPECT_LT(h["CheckpointLSN"], h["LastLSN"]);
    EXPECT_LT(previous_last, h["FirstLSN"]);
    previous_last = h["LastLSN"];
  }
  EXPECT_EQ(a["BackupName"], "first full");
  EXPECT_NE(a["BackupSetGUID"], b["BackupSetGUID"]);
  // DatabaseBackupLSN: the base in effect when the set was taken.
  EXPECT_EQ(a["DatabaseBackupLSN"], "NULL");
  EXPECT_EQ(a1["DatabaseBackupLSN"], a["CheckpointLSN"]);
  EXPECT_EQ(b["DatabaseBackupLSN"], a["CheckpointLSN"]);
  EXPECT_EQ(b1["DatabaseBackupLSN"], b["CheckpointLSN"]);
}

TEST_F(StandinRestoreList, HeaderOnlyListsEverySetAndFileListOnlyTheFilesOfOne) {
  ASSERT_TRUE(c_.Execute(Backup(File("two.bak"), "INIT, NAME = 'one'")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("two.bak"), "NOINIT, DIFFERENTIAL, NAME = 'two'")).ok);
  const HarnessResult headers =
      c_.Execute("RESTORE HEADERONLY FROM DISK = '" + File("two.bak") + "'");
  ASSERT_TRUE(headers.ok);
  ASSERT_EQ(headers.rows.size(), 2u);
  EXPECT_EQ(Row(headers, 0)["BackupName"], "one");
  EXPECT_EQ(Row(headers, 1)["BackupName"], "two");
  EXPECT_EQ(Row(headers, 1)["Position"], "2");
  EXPECT_EQ(Row(headers, 1)["DifferentialBaseLSN"], Row(headers, 0)["CheckpointLSN"]);

  const auto sets = ReadBackupFile(File("two.bak"));
  ASSERT_EQ(sets.size(), 2u);
  for (const char* file : {"", " WITH FILE = 2"}) {
    SCOPED_TRACE(file);
    const HarnessResult list =
        c_.Execute("RESTORE FILELISTONLY FROM DISK = '" + File("two.bak") + "'" + file);
    ASSERT_TRUE(list.ok) << (list.diags.empty() ? "" : list.diags[0].message);
    ASSERT_EQ(list.rows.size(), 2u);
    auto data = Row(list, 0);
    auto log = Row(list, 1);
    EXPECT_EQ(data["LogicalName"], "StockHollow");
    EXPECT_EQ(data["Type"], "D");
    EXPECT_EQ(data["FileGroupName"], "PRIMARY");
    EXPECT_EQ(data["PhysicalName"], sql_.data_dir() + "/StockHollow.sqlite");
    EXPECT_EQ(data["Size"], std::to_string(sets[*file ? 1 : 0].size));
    EXPECT_EQ(data["FileId"], "1");
    EXPECT_EQ(log["LogicalName"], "StockHollow_log");
    EXPECT_EQ(log["Type"], "L");
    EXPECT_EQ(log["FileGroupName"], "NULL");
    EXPECT_EQ(log["PhysicalName"], sql_.data_dir() + "/StockHollow_log.ldf");
    EXPECT_EQ(log["FileId"], "2");
  }
}

TEST_F(StandinRestoreList, RefusesWhatIsNoBackupWithTheServersErrors) {
  ASSERT_TRUE(c_.Execute(Backup(File("one.bak"), "INIT")).ok);
  std::ofstream(File("junk.bak")) << "not a backup\n";
  struct Case {
    std::string statement;
    int error;
    std::string message;
    std::string verb;
  };
  const Case cases[] = {
      {"RESTORE HEADERONLY FROM DISK = '" + File("none.bak") + "'", 3201,
       "Cannot open backup device '" + File("none.bak") +
           "'. Operating system error 2(The system cannot find the file specified.).",
       "RESTORE HEADERONLY"},
      {"RESTORE FILELISTONLY FROM DISK = '" + File("junk.bak") + "'", 3241,
       "The media family on device '" + File("junk.bak") +
           "' is incorrectly formed. SQL Server cannot process this media family.",
       "RESTORE FILELIST"},
      {"RESTORE FILELISTONLY FROM DISK = '" + File("one.bak") + "' WITH FILE = 2", 4038,
       "Cannot find file ID 2 on device '" + File("one.bak") + "'.", "RESTORE FILELIST"},
      {"RESTORE VERIFYONLY FROM DISK = '" + File("one.bak") + "' WITH CHECKSUM", 3187,
       "RESTORE WITH CHECKSUM cannot be specified because the backup set does not contain "
       "checksum information.",
       "VERIFY DATABASE"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.statement);
    const HarnessResult r = c_.Execute(k.statement);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.native_error(), k.error);
    EXPECT_EQ(Message(r, k.error), k.message);
    EXPECT_EQ(Message(r, 3013), k.verb + " is terminating abnormally.");
  }
  EXPECT_EQ(c_.Execute("RESTORE HEADERONLY FROM DISK = 'x.bak' WITH STOPAT = 1").native_error(),
            155);
}

TEST_F(StandinRestoreList, VerifyOnlyWithChecksumTakesASetBackedUpWithChecksum) {
  ASSERT_TRUE(c_.Execute(Backup(File("sum.bak"), "INIT, CHECKSUM")).ok);
  const HarnessResult r =
      c_.Execute("RESTORE VERIFYONLY FROM DISK = '" + File("sum.bak") + "' WITH CHECKSUM");
  EXPECT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
  EXPECT_EQ(Message(r, 3262), "The backup set on file 1 is valid.");
}

// A file the stand-in wrote before sets recorded LSNs and files is still read: its header
// lists the set without them, and it still verifies.
TEST_F(StandinRestoreList, AnOlderFormatFileIsStillRead) {
  const std::string copy(4096, '\0');
  const std::string checked =
      "ARDENKEEP-STANDIN-BACKUP 2\nDatabase: StockHollow\nName: old\nKind: FULL\n"
      "Time: 2024-03-15 10:00:00\nBase: \nCompressed: no\nCopyOnly: no\nDescription: \n"
      "Size: 4096\n";
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", Crc32(copy, Crc32(checked)));
  std::ofstream(File("old.bak"), std::ios::binary) << checked << "Checksum: " << sum << "\n\n"
                                                   << copy;
  auto h = Header(c_, File("old.bak"));
  EXPECT_EQ(h["BackupName"], "old");
  EXPECT_EQ(h["BackupType"], "1");
  EXPECT_EQ(h["CheckpointLSN"], "NULL");
  EXPECT_EQ(h["BackupStartDate"].substr(0, 19), "2024-03-15 10:00:00");
  EXPECT_TRUE(c_.Execute("RESTORE VERIFYONLY FROM DISK = '" + File("old.bak") + "'").ok);
}

}  // namespace
}  // namespace ardenkeep::standin

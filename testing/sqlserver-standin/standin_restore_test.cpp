// RESTORE HEADERONLY / FILELISTONLY through the real ODBC driver: what the backup sets record
// (log sequence numbers, the differential base, dates, flags, the file list) and the server's
// refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <streambuf>
#include <tuple>

#include "testing/sqlserver-standin/backup_format.h"
#include "testing/sqlserver-standin/page_damage.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep::standin {
namespace {

namespace fs = std::filesystem;

std::string Backup(const std::string& path, const std::string& options) {
  return "BACKUP DATABASE [StockHollow] TO DISK = '" + path + "' WITH " + options;
}

// Returns the text of the first diagnostic carrying this native number, with everything up to the
// last ']' removed so only the server's sentence remains. With no ']' in the message, rfind gives
// npos and npos + 1 wraps to 0, so the whole message is kept. With no such diagnostic it returns a
// placeholder that names the number, so a failed comparison shows which error was missing.
std::string Message(const HarnessResult& r, int native) {
  for (const auto& d : r.diags)
    if (d.native == native) return d.message.substr(d.message.rfind(']') + 1);
  return "(no message " + std::to_string(native) + ")";
}

// One row of a result as column name -> value ("NULL" for NULL).
std::map<std::string, std::string> Row(const HarnessResult& r, size_t k) {
  // Keyed by column name, so tests never depend on column order; at() throws if row k does not
  // exist.
  std::map<std::string, std::string> row;
  for (size_t c = 0; c < r.columns.size(); ++c)
    row[r.columns[c]] = r.rows.at(k).at(c).value_or("NULL");
  return row;
}

// Runs HEADERONLY and returns its single row. On failure or an empty result it returns an empty
// map, and callers indexing it with operator[] then get empty strings (and insert those keys)
// instead of crashing.
std::map<std::string, std::string> Header(HarnessOdbcClient& c, const std::string& path) {
  const HarnessResult r = c.Execute("RESTORE HEADERONLY FROM DISK = '" + path + "'");
  EXPECT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
  EXPECT_EQ(r.rows.size(), 1u);
  return r.rows.empty() ? std::map<std::string, std::string>{} : Row(r, 0);
}

class StandinRestoreList : public ::testing::Test {
 protected:
  // The folder must exist before any BACKUP writes into it; a failed connect stops the test at
  // once, because every later statement would fail too.
  void SetUp() override {
    fs::create_directories(dir_);
    ASSERT_TRUE(c_.Connect(sql_.connection_string("StockHollow")));
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  // Declared before dir_ so that dir_'s initializer can call sql_.folder(); members are built in
  // declaration order.
  StandinProcess sql_;
  std::string dir_ = sql_.folder() + "/bk";
  HarnessOdbcClient c_;
};

// Two sets of 40 KB copies with page checksums, as BACKUP writes them one after the other.
struct TwoSets {
  // Builds each set the way BACKUP lays it out: the header, then the copy, then the next header.
  // data_offset is taken after the header is appended, so it points at the first byte of that
  // set's copy.
  TwoSets() {
    for (const char* name : {"first", "second"}) {
      std::string copy(40 * 1024, '\0');
      // Fills the copy with a repeating alphabet whose phase comes from the name's first letter,
      // so the two copies differ. For "first" at k = 0: ('f' = 102) % 26 = 24 gives 'y'; for
      // "second": ('s' = 115) % 26 = 11 gives 'l'.
      for (size_t k = 0; k < copy.size(); ++k) copy[k] = static_cast<char>('a' + (k + *name) % 26);
      BackupSet set;
      set.database = "StockHollow";
      set.name = name;
      set.kind = "FULL";
      set.page_checksums = true;
      set.page_sums = PageSums(copy);
      set.files = {{'D', copy.size(), "StockHollow", "/data/StockHollow.sqlite"}};
      set.size = copy.size();
      // Formatting needs the copy as well as the set, because the header records sums computed
      // from the copy's pages.
      bytes += FormatBackupHeader(set, copy);
      set.data_offset = bytes.size();
      bytes += copy;
      sets.push_back(set);
    }
  }
  std::string bytes;
  std::vector<BackupSet> sets;
};

std::vector<std::string> Names(const std::vector<BackupSet>& sets) {
  std::vector<std::string> names;
  for (const BackupSet& s : sets) names.push_back(s.name);
  return names;
}

// Listing a file's sets takes their headers as they are: damaged or missing data does not hide
// a set (a server lists it too); a header cut short or failing its own checksum ends the list.
TEST(StandinSetHeaders, ListTheSetsWhateverTheirDataHolds) {
  // The expected values come from the sets as built; every case below is the same two-set file,
  // either cut short or with one byte altered.
  const TwoSets two;
  const BackupSet& first = two.sets[0];
  const BackupSet& second = two.sets[1];
  // Where the second header starts: right after the first set's copy. With 40 KB copies, that is
  // first.data_offset + 40960.
  const size_t second_at = first.data_offset + first.size;
  // XOR with 0x20 switches the case of an ASCII letter, so the length stays the same and only the
  // content check can notice: 'f' becomes 'F'.
  const auto flipped = [&](size_t at) {
    std::string bytes = two.bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> listed;
  } cases[] = {
      {"whole", two.bytes, {"first", "second"}},
      {"first data damaged", flipped(first.data_offset + 9000), {"first", "second"}},
      {"second data damaged", flipped(second.data_offset + 20000), {"first", "second"}},
      {"cut in the second data",
       two.bytes.substr(0, second.data_offset + 100),
       {"first", "second"}},
      {"cut in the second header", two.bytes.substr(0, second_at + 60), {"first"}},
      {"second header damaged", flipped(two.bytes.find("second", second_at)), {"first"}},
      {"first header damaged", flipped(two.bytes.find("first")), {}},
      {"not a backup", "not a backup\n" + two.bytes, {}},
  };
  // Each case expects exactly the sets whose headers are whole and pass their own check, listed in
  // file order.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::istringstream in(k.bytes);
    const std::vector<BackupSet> sets = ReadSetHeaders(in);
    EXPECT_EQ(Names(sets), k.listed);
    // Every set that is listed must still report the offsets, size, page sums and single file that
    // were recorded when it was built, even when its data was damaged or cut short.
    for (size_t n = 0; n < sets.size(); ++n) {
      EXPECT_EQ(sets[n].data_offset, two.sets[n].data_offset);
      EXPECT_EQ(sets[n].size, two.sets[n].size);
      EXPECT_EQ(sets[n].page_sums, two.sets[n].page_sums);
      EXPECT_EQ(sets[n].files.size(), 1u);
    }
  }
  // Reading the whole set still finds what the header alone does not look at.
  BackupSet set;
  // ParseBackupSet, started at the second header, also checks the data, so the byte flipped inside
  // the second copy is reported as kDamaged, although the listing above did not notice it.
  EXPECT_EQ(ParseBackupSet(flipped(second.data_offset + 20000), second_at, set),
            BackupSetState::kDamaged);
}

// Serves a file's bytes to a stream a small block at a time and remembers which were read.
class WatchedFile : public std::streambuf {
 public:
  // The block size of each underflow. A reader may pull up to this many bytes past the point where
  // it stops.
  static constexpr size_t kBlock = 512;
  // read_ is initialized from bytes_ after bytes_ has taken the moved string, because bytes_ is
  // declared first. The get area starts empty, so the first read calls underflow and is recorded.
  explicit WatchedFile(std::string bytes) : bytes_(std::move(bytes)), read_(bytes_.size()) {
    setg(bytes_.data(), bytes_.data(), bytes_.data());
  }
  // How many bytes of [from, to) were read.
  size_t ReadIn(size_t from, size_t to) const {
    // Counts the marked flags in [from, to). Both bounds must lie within the file size, because
    // the iterators are not checked.
    return static_cast<size_t>(std::count(read_.begin() + static_cast<std::ptrdiff_t>(from),
                                          read_.begin() + static_cast<std::ptrdiff_t>(to), true));
  }

 protected:
  // Only here are bytes marked as read: each call exposes up to kBlock bytes from the current
  // position and marks all of them, whether or not the reader uses them. At 40960 of 41000 bytes,
  // it exposes 40 bytes.
  int_type underflow() override {
    const size_t at = Position();
    if (at >= bytes_.size()) return traits_type::eof();
    const size_t n = std::min(kBlock, bytes_.size() - at);
    std::fill_n(read_.begin() + static_cast<std::ptrdiff_t>(at), n, true);
    // The get area starts at offset 0 so that gptr() - data() stays the absolute position that
    // Position and seekoff depend on.
    setg(bytes_.data(), bytes_.data() + at, bytes_.data() + at + n);
    return traits_type::to_int_type(bytes_[at]);
  }
  // Converts a relative seek to an absolute one and then hands it to seekpos. The open mode is
  // ignored, because the buffer only reads.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const auto base = static_cast<off_type>(dir == std::ios_base::beg   ? 0
                                            : dir == std::ios_base::cur ? Position()
                                                                        : bytes_.size());
    return seekpos(base + off, std::ios_base::in);
  }
  // A seek only moves the position and leaves the get area empty, so skipped bytes are never
  // marked; the next read goes back through underflow.
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    const off_type at = pos;
    // Positions before 0 or past the end fail with the standard -1 position; seeking exactly to
    // the end is allowed.
    if (at < 0 || at > static_cast<off_type>(bytes_.size())) return off_type(-1);
    setg(bytes_.data(), bytes_.data() + at, bytes_.data() + at);
    return pos;
  }

 private:
  size_t Position() const { return static_cast<size_t>(gptr() - bytes_.data()); }

  std::string bytes_;
  // One flag per byte of bytes_, all false until underflow marks them.
  std::vector<bool> read_;
};

// A server reads only a media set's headers to list it: a backup of a large database is listed
// without its data being read, at most a stream buffer's worth after each header.
TEST(StandinSetHeaders, ListingDoesNotReadTheData) {
  // The watched buffer sits under a plain istream, so ReadSetHeaders moves through it only with
  // ordinary reads and seeks.
  const TwoSets two;
  WatchedFile file(two.bytes);
  std::istream in(&file);
  ASSERT_EQ(Names(ReadSetHeaders(in)), (std::vector<std::string>{"first", "second"}));
  for (const BackupSet& set : two.sets) {
    SCOPED_TRACE(set.name);
    // The first header is at 0; the second follows the first set's copy.
    const size_t header_at = set.name == "first" ? 0 : two.sets[0].data_offset + two.sets[0].size;
    EXPECT_EQ(file.ReadIn(header_at, set.data_offset), set.data_offset - header_at);
    // The first kBlock bytes after a header may be pulled in by the block that ends the header.
    // Past that point, no byte of the copy may have been read.
    EXPECT_EQ(file.ReadIn(set.data_offset + WatchedFile::kBlock, set.data_offset + set.size), 0u);
  }
}

// A differential is taken against the last full backup that was not COPY_ONLY, whoever took it:
// its DifferentialBaseLSN is that full's CheckpointLSN, its DifferentialBaseGUID that full's
// BackupSetGUID; each backup's LSNs come after the one before.
TEST_F(StandinRestoreList, HeadersRecordTheChainOfFullAndDifferentialBackups) {
  // The order matters: full a, a differential on a, a COPY_ONLY full, another differential, a new
  // base full b, and a differential on b.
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
  // Compared as text: LSNs are 17 digits, which is more than a double holds exactly, so a client
  // parsing them as floating point could not match them.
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
  // Columns: file, header, BackupType (1 for a full, 5 for a differential), description,
  // IsCopyOnly, HasBackupChecksums, Compressed, then the expected differential base LSN and GUID
  // ("NULL" for fulls).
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
  // "0" is less, as text, than any longer digit string, so the first set passes the ordering check
  // below whatever its FirstLSN is.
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
    // Each set's LSN range must start after the previous set's LastLSN, even when the previous set
    // is COPY_ONLY.
    EXPECT_LT(previous_last, h["FirstLSN"]);
    previous_last = h["LastLSN"];
  }
  EXPECT_EQ(a["BackupName"], "first full");
  EXPECT_NE(a["BackupSetGUID"], b["BackupSetGUID"]);
  // DatabaseBackupLSN: the base in effect when the set was taken.
  EXPECT_EQ(a["DatabaseBackupLSN"], "NULL");
  // a1 and b were taken while a was the base. The copy-only full in between does not change that,
  // which is why b still records a's checkpoint.
  EXPECT_EQ(a1["DatabaseBackupLSN"], a["CheckpointLSN"]);
  EXPECT_EQ(b["DatabaseBackupLSN"], a["CheckpointLSN"]);
  EXPECT_EQ(b1["DatabaseBackupLSN"], b["CheckpointLSN"]);
}

// Appends a differential to the same file with NOINIT, so the file holds two sets and Position
// counts them from 1.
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
  // An empty suffix uses the default set, which is the first; FILE = 2 selects the differential.
  // Both list a data file and a log file.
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
    // *file is '\0' for the empty suffix, so index 0; for FILE = 2 it is index 1. The listed size
    // must equal the size that the selected set recorded.
    EXPECT_EQ(data["Size"], std::to_string(sets[*file ? 1 : 0].size));
    EXPECT_EQ(data["FileId"], "1");
    EXPECT_EQ(log["LogicalName"], "StockHollow_log");
    EXPECT_EQ(log["Type"], "L");
    EXPECT_EQ(log["FileGroupName"], "NULL");
    EXPECT_EQ(log["PhysicalName"], sql_.data_dir() + "/StockHollow_log.ldf");
    EXPECT_EQ(log["FileId"], "2");
  }
}

// Each refusal reports its own error first and then 3013, whose verb depends on the statement:
// FILELISTONLY says RESTORE FILELIST, and VERIFYONLY says VERIFY DATABASE.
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
  // A STOPAT option on HEADERONLY is expected to fail with native error 155; the file named does
  // not need to exist for that.
  EXPECT_EQ(c_.Execute("RESTORE HEADERONLY FROM DISK = 'x.bak' WITH STOPAT = 1").native_error(),
            155);
}

// The counterpart of the 3187 case above: a set backed up WITH CHECKSUM is accepted, and 3262
// reports it valid.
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
  // Writes an older-format file by hand: text header lines, a Checksum line, a blank line, then
  // the copy.
  const std::string copy(4096, '\0');
  const std::string checked =
      "ARDENKEEP-STANDIN-BACKUP 2\nDatabase: StockHollow\nName: old\nKind: FULL\n"
      "Time: 2024-03-15 10:00:00\nBase: \nCompressed: no\nCopyOnly: no\nDescription: \n"
      "Size: 4096\n";
  char sum[16];
  // The checksum covers the header text and then the copy: Crc32 of the copy is seeded with the
  // header's CRC. It is written as 8 lowercase hex digits.
  std::snprintf(sum, sizeof sum, "%08x", Crc32(copy, Crc32(checked)));
  std::ofstream(File("old.bak"), std::ios::binary) << checked << "Checksum: " << sum << "\n\n"
                                                   << copy;
  auto h = Header(c_, File("old.bak"));
  EXPECT_EQ(h["BackupName"], "old");
  EXPECT_EQ(h["BackupType"], "1");
  // The older format records no LSNs, so the header reports NULL for them instead of failing.
  EXPECT_EQ(h["CheckpointLSN"], "NULL");
  EXPECT_EQ(h["BackupStartDate"].substr(0, 19), "2024-03-15 10:00:00");
  EXPECT_TRUE(c_.Execute("RESTORE VERIFYONLY FROM DISK = '" + File("old.bak") + "'").ok);
}

// RESTORE DATABASE through the driver: a full and a differential bring back the rows of their
// time, NORECOVERY leaves the database refusing queries until a RESTORE WITH RECOVERY, MOVE puts
// a copy under a new name beside the original.
class StandinRestoreDatabase : public StandinRestoreList {
 protected:
  // A fresh connection to master each time, so the count does not depend on c_'s current database
  // or on its connection state. Failures come back as "no connection" or "error", so an EXPECT
  // shows them as values.
  std::string Count(const std::string& db) {
    HarnessOdbcClient c;
    if (!c.Connect(sql_.connection_string("master"))) return "no connection";
    // T0101 is three-part qualified, so the count reaches any database by name, including a copy
    // restored under a new name.
    return c.Execute("select count(*) from [" + db + "].dbo.T0101").Scalar().value_or("error");
  }
  std::string Restore(const std::string& db, const std::string& file, const std::string& with) {
    return "RESTORE DATABASE [" + db + "] FROM DISK = '" + File(file) + "' WITH " + with;
  }
};

TEST_F(StandinRestoreDatabase, AFullThenItsDifferentialBringBackTheRowsOfTheirTime) {
  ASSERT_TRUE(c_.Execute(Backup(File("f.ful"), "INIT")).ok);  // one row
  ASSERT_TRUE(c_.Execute("insert into T0101 (C000, C001) values ('X1', 'two')").ok);
  ASSERT_TRUE(c_.Execute(Backup(File("d.inc"), "INIT, DIFFERENTIAL")).ok);  // two rows
  ASSERT_TRUE(c_.Execute("insert into T0101 (C000, C001) values ('X2', 'three')").ok);
  ASSERT_EQ(Count("StockHollow"), "3");
  // c_ leaves StockHollow, so that its own session does not hold the database that the restores
  // below replace.
  ASSERT_TRUE(c_.Execute("USE master").ok);

  // REPLACE overwrites the database even though rows added after the backup are unsaved.
  // NORECOVERY leaves it waiting for the differential. STATS = 50 asks for the progress message
  // checked next.
  const HarnessResult full =
      c_.Execute(Restore("StockHollow", "f.ful", "REPLACE, NORECOVERY, STATS = 50"));
  ASSERT_TRUE(full.ok) << (full.diags.empty() ? "" : full.diags[0].message);
  EXPECT_EQ(Message(full, 3211), "50 percent processed.");
  EXPECT_EQ(Message(full, 4035).rfind("Processed ", 0), 0u);
  EXPECT_EQ(Message(full, 3014).rfind("RESTORE DATABASE successfully processed ", 0), 0u);
  // While it is still restoring, the database refuses queries with 927.
  const HarnessResult refused = c_.Execute("select count(*) from StockHollow.dbo.T0101");
  EXPECT_EQ(refused.native_error(), 927);
  EXPECT_EQ(Message(refused, 927),
            "Database 'StockHollow' cannot be opened. It is in the middle of a restore.");

  // The differential holds the state after the first insert, so recovery gives 2 rows rather than
  // the 3 that were there before.
  ASSERT_TRUE(c_.Execute(Restore("StockHollow", "d.inc", "RECOVERY")).ok);
  EXPECT_EQ(Count("StockHollow"), "2");
  // The full alone, recovered in a second statement.
  ASSERT_TRUE(c_.Execute(Restore("StockHollow", "f.ful", "REPLACE, NORECOVERY")).ok);
  // RECOVERY without FROM finishes a restore left pending. It copies no pages, so the success
  // message reports 0 pages.
  const HarnessResult recovered = c_.Execute("RESTORE DATABASE [StockHollow] WITH RECOVERY");
  ASSERT_TRUE(recovered.ok);
  EXPECT_EQ(Message(recovered, 3014).rfind("RESTORE DATABASE successfully processed 0 pages", 0),
            0u);
  EXPECT_EQ(Count("StockHollow"), "1");
  // The restored database takes differentials against its own new base.
  EXPECT_TRUE(c_.Execute(Backup(File("after.inc"), "INIT, DIFFERENTIAL")).ok);
}

// Counts to trace: the full holds 1 row, the differential 2 (after X0), and the original 3 (after
// X1).
TEST_F(StandinRestoreDatabase, MoveRestoresACopyUnderANewNameBesideTheOriginal) {
  ASSERT_TRUE(c_.Execute(Backup(File("f.ful"), "INIT")).ok);
  ASSERT_TRUE(c_.Execute("insert into T0101 (C000, C001) values ('X0', 'differential')").ok);
  ASSERT_TRUE(c_.Execute(Backup(File("d.inc"), "INIT, DIFFERENTIAL")).ok);
  const HarnessResult list = c_.Execute("RESTORE FILELISTONLY FROM DISK = '" + File("f.ful") + "'");
  ASSERT_EQ(list.rows.size(), 2u);
  ASSERT_TRUE(c_.Execute("insert into T0101 (C000, C001) values ('X1', 'later')").ok);
  const std::string moves = "MOVE 'StockHollow' TO '" + File("Copy.mdf") +
                            "', MOVE 'StockHollow_log' TO '" + File("Copy_log.ldf") + "'";
  // MOVE gives both logical files new paths; without it, the copy would collide with the files
  // StockHollow has open, as the refusal test shows.
  const HarnessResult copy = c_.Execute(Restore("Copy", "f.ful", moves + ", NORECOVERY"));
  ASSERT_TRUE(copy.ok) << (copy.diags.empty() ? "" : copy.diags[0].message);
  // The differential goes into the copy's own files, not to the paths it recorded.
  const HarnessResult diff = c_.Execute(Restore("Copy", "d.inc", "RECOVERY"));
  ASSERT_TRUE(diff.ok) << (diff.diags.empty() ? "" : diff.diags[0].message);
  // Full plus differential gives 2 rows in the copy, while the original keeps all 3.
  EXPECT_EQ(Count("Copy"), "2");
  EXPECT_EQ(Count("StockHollow"), "3");
  EXPECT_TRUE(fs::exists(File("Copy.mdf")));
  EXPECT_TRUE(fs::exists(File("Copy_log.ldf")));
  // sys.master_files must report the path that MOVE chose for the data file, which is type 0.
  const HarnessResult files = c_.Execute(
      "select physical_name from sys.master_files where database_id = db_id('Copy') and type = 0");
  EXPECT_EQ(files.Scalar().value_or(""), File("Copy.mdf"));
}

// Every case must fail with exactly the listed diagnostic numbers, in order, and must leave the
// existing database and its files unchanged.
TEST_F(StandinRestoreDatabase, RefusesWhatWouldLoseDataOrCannotBePlanned) {
  ASSERT_TRUE(c_.Execute(Backup(File("f.ful"), "INIT")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("d.inc"), "INIT, DIFFERENTIAL")).ok);
  // other.ful is a full taken after d.inc, so the base recorded in d.inc is no longer the latest
  // full.
  ASSERT_TRUE(c_.Execute(Backup(File("other.ful"), "INIT")).ok);  // a new base
  ASSERT_TRUE(c_.Execute(Backup(File("flip.ful"), "INIT, CHECKSUM")).ok);
  {
    // Overwrites one byte 100 bytes before the end of the checksummed backup, so that its copy no
    // longer matches its page sums and the restore reports 3183.
    std::fstream f(File("flip.ful"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(-100, std::ios::end);
    f.put('\x7f');
  }
  std::ofstream(File("junk.bak")) << "not a backup\n";
  // A row added after every backup: it makes the log tail unsaved, which is the cause of 3159. It
  // must also survive every refused case, so the count at the end is 2.
  ASSERT_TRUE(c_.Execute("insert into T0101 (C000, C001) values ('X1', 'kept')").ok);
  ASSERT_TRUE(c_.Execute("USE master").ok);
  const std::string data = sql_.data_dir() + "/StockHollow.sqlite";
  struct Case {
    std::string statement;
    std::vector<int> errors;  // in order, 3013 last
    std::string first_message;
  };
  // The Copy cases fail in several steps: without MOVE, both files are in use, so 1834 and 3156
  // appear once per file before 3119; a missing directory gives 5133; an unknown logical name is
  // refused before any file is touched.
  const Case cases[] = {
      {Restore("StockHollow", "f.ful", "RECOVERY"),
       {3159, 3013},
       "The tail of the log for the database \"StockHollow\" has not been backed up. Use BACKUP "
       "LOG WITH NORECOVERY to backup the log if it contains work you do not want to lose. Use "
       "the WITH REPLACE or WITH STOPAT clause of the RESTORE statement to just overwrite the "
       "contents of the log."},
      {Restore("Other", "d.inc", "RECOVERY"),
       {3136, 3013},
       "This differential backup cannot be restored because the database has not been restored "
       "to the correct earlier state."},
      // The original's files are in use: a copy under another name needs MOVE.
      {Restore("Copy", "f.ful", "RECOVERY"),
       {1834, 3156, 1834, 3156, 3119, 3013},
       "The file '" + data +
           "' cannot be overwritten.  It is being used by database 'StockHollow'."},
      {Restore("Copy", "f.ful",
               "MOVE 'StockHollow' TO '" + File("nowhere/Copy.mdf") +
                   "', MOVE 'StockHollow_log' TO '" + File("Copy_log.ldf") + "'"),
       {5133, 3156, 3119, 3013},
       "Directory lookup for the file \"" + File("nowhere/Copy.mdf") +
           "\" failed with the operating system error 3(The system cannot find the path "
           "specified.)."},
      {Restore("Copy", "f.ful", "MOVE 'Nothing' TO '" + File("x.mdf") + "'"),
       {3234, 3013},
       "Logical file 'Nothing' is not part of database 'Copy'. Use RESTORE FILELISTONLY to list "
       "the logical file names."},
      {Restore("StockHollow", "junk.bak", "REPLACE"),
       {3241, 3013},
       "The media family on device '" + File("junk.bak") +
           "' is incorrectly formed. SQL Server cannot process this media family."},
      {Restore("StockHollow", "flip.ful", "REPLACE"), {3183, 3013}, ""},
      {"RESTORE DATABASE [StockHollow] WITH RECOVERY",
       {3153, 3013},
       "The database is already fully recovered."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.statement);
    const HarnessResult r = c_.Execute(k.statement);
    EXPECT_FALSE(r.ok);
    std::vector<int> errors;
    for (const auto& d : r.diags) errors.push_back(d.native);
    EXPECT_EQ(errors, k.errors);
    // An empty first_message checks only the error numbers, as for the damaged checksum case.
    if (!k.first_message.empty()) {
      EXPECT_EQ(Message(r, k.errors[0]), k.first_message);
    }
    EXPECT_EQ(Message(r, 3013), "RESTORE DATABASE is terminating abnormally.");
  }
  // Nothing was overwritten, nothing created.
  EXPECT_EQ(Count("StockHollow"), "2");
  EXPECT_EQ(
      c_.Execute("select count(*) from sys.databases where name in ('Copy', 'Other')").Scalar(),
      "0");
}

// A backup taken WITH CHECKSUM has a checksum per page: RESTORE and VERIFYONLY name the damaged
// page. Without them a server cannot tell: the damaged page is restored as it is (VERIFYONLY
// still finds it here, by the stand-in's own checksum of every set).
TEST_F(StandinRestoreDatabase, ADamagedPageIsFoundOnlyInABackupWithPageChecksums) {
  ASSERT_TRUE(c_.Execute(Backup(File("sums.ful"), "INIT, CHECKSUM")).ok);
  ASSERT_TRUE(c_.Execute(Backup(File("plain.ful"), "INIT")).ok);
  // Spoils byte `at` of the set's database copy.
  const auto spoil = [&](const std::string& name, size_t at) {
    // Reads the whole file, locates the first set's copy through its parsed header, flips one byte
    // of the copy, and writes the file back. The ASSERTs end only the lambda, so a failure leaves
    // the file unchanged.
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(File(name), bytes));
    BackupSet set;
    ASSERT_EQ(ParseBackupSet(bytes, 0, set), BackupSetState::kValid);
    ASSERT_GT(set.size, at);
    bytes[set.data_offset + at] ^= 0x20;
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << bytes;
  };
  // With 8192-byte pages, page 0 covers bytes 0 to 8191, so byte 8292 lies in page 1; this matches
  // the page (1:1) named in the expected messages.
  spoil("sums.ful", 8192 + 100);  // in page 1
  // The SQLite header's "last written by" version number, which nothing reads back: the
  // database restored from it still opens.
  spoil("plain.ful", 97);
  const auto moved = [&](const std::string& name, const std::string& file) {
    return Restore(name, file,
                   "MOVE 'StockHollow' TO '" + File(name + ".mdf") +
                       "', MOVE 'StockHollow_log' TO '" + File(name + "_log.ldf") + "'");
  };
  // Every verify case here asks WITH CHECKSUM, which is accepted only for sums.ful; plain.ful is
  // verified below without it.
  const auto verify = [&](const std::string& file) {
    return "RESTORE VERIFYONLY FROM DISK = '" + File(file) + "' WITH CHECKSUM";
  };
  const struct {
    std::string statement;
    std::vector<int> errors;  // none: succeeds
    std::string message;
  } cases[] = {
      {moved("Sums", "sums.ful"),
       {3183, 3013},
       "RESTORE detected an error on page (1:1) in database \"Sums\" as read from the backup "
       "set."},
      {verify("sums.ful"),
       {3183, 3013},
       "RESTORE detected an error on page (1:1) in database \"StockHollow\" as read from the "
       "backup set."},
      {moved("Plain", "plain.ful"), {}, ""},
      {"RESTORE VERIFYONLY FROM DISK = '" + File("plain.ful") + "'",
       {3189, 3013},
       "Damage to the backup set was detected."},
      // Listing reads only the headers, which the damage does not touch.
      {"RESTORE HEADERONLY FROM DISK = '" + File("sums.ful") + "'", {}, ""},
      {"RESTORE FILELISTONLY FROM DISK = '" + File("sums.ful") + "'", {}, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.statement);
    const HarnessResult r = c_.Execute(k.statement);
    std::vector<int> errors;
    // The progress and success messages (3211, 4035, 3014) are filtered out, so that only refusals
    // are compared and a successful restore expects an empty list.
    for (const auto& d : r.diags)
      if (d.native != 3211 && d.native != 4035 && d.native != 3014) errors.push_back(d.native);
    EXPECT_EQ(errors, k.errors);
    // A statement succeeds exactly when no refusal was expected.
    EXPECT_EQ(r.ok, k.errors.empty());
    if (!k.errors.empty()) {
      EXPECT_EQ(Message(r, k.errors[0]), k.message);
    }
  }
  // The plain backup restored with its damaged byte, and its row reads back; the failed restore of
  // Sums left no database behind.
  EXPECT_EQ(Count("Plain"), "1");
  EXPECT_EQ(c_.Execute("select count(*) from sys.databases where name = 'Sums'").Scalar(), "0");
}

// A set whose header is damaged is no media family the server can read, whatever reads it.
TEST_F(StandinRestoreDatabase, ADamagedMediaHeaderIsRefusedByEveryReader) {
  ASSERT_TRUE(c_.Execute(Backup(File("f.ful"), "INIT, NAME = 'nightly'")).ok);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(File("f.ful"), bytes));
  // The set's name appears in its header, so changing one letter alters the header without
  // changing its layout.
  const size_t name = bytes.find("nightly");
  ASSERT_NE(name, std::string::npos);
  // Only the header's own checksum can now detect the change, and, as in the listing test, that
  // makes the whole file unreadable as a media family.
  bytes[name] = 'N';  // still a well-formed header line
  std::ofstream(File("f.ful"), std::ios::binary | std::ios::trunc) << bytes;
  const std::string from = " FROM DISK = '" + File("f.ful") + "'";
  const struct {
    std::string statement;
    std::string verb;
  } cases[] = {
      {"RESTORE DATABASE [Copy]" + from, "RESTORE DATABASE"},
      {"RESTORE VERIFYONLY" + from, "VERIFY DATABASE"},
      {"RESTORE HEADERONLY" + from, "RESTORE HEADERONLY"},
      {"RESTORE FILELISTONLY" + from, "RESTORE FILELIST"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.statement);
    const HarnessResult r = c_.Execute(k.statement);
    // Every reader reports 3241, including HEADERONLY and FILELISTONLY, which read only headers.
    EXPECT_EQ(r.native_error(), 3241);
    EXPECT_EQ(Message(r, 3241), "The media family on device '" + File("f.ful") +
                                    "' is incorrectly formed. SQL Server cannot process this "
                                    "media family.");
    EXPECT_EQ(Message(r, 3013), k.verb + " is terminating abnormally.");
  }
}

// A set records the version of the server that wrote it; a server of an earlier version
// refuses to restore or verify it (3169), a later one restores it.
TEST(StandinRestoreVersions, ABackupOfANewerServerIsRefusedByAnOlderOne) {
  // Both servers are seeded with StockHollow and T0101. The newer one also sets product_version,
  // so the two write different versions into their sets.
  const std::string seed = "[database StockHollow]\ntables = T0101\n";
  StandinProcess older(seed);  // 15.0.2000.5
  StandinProcess newer("[server]\nproduct_version = 16.0.1000.6\n" + seed);
  const std::string from_newer = older.folder() + "/newer.ful";
  const std::string from_older = older.folder() + "/older.ful";
  HarnessOdbcClient old_client, new_client;
  ASSERT_TRUE(old_client.Connect(older.connection_string("StockHollow")));
  ASSERT_TRUE(new_client.Connect(newer.connection_string("StockHollow")));
  ASSERT_TRUE(new_client.Execute(Backup(from_newer, "INIT")).ok);
  ASSERT_TRUE(old_client.Execute(Backup(from_older, "INIT")).ok);

  // Each tuple is a file path and the expected major and build numbers as text; the minor number
  // is 0 for both.
  for (const auto& [file, major, build] :
       {std::tuple{from_newer, "16", "1000"}, std::tuple{from_older, "15", "2000"}}) {
    SCOPED_TRACE(file);
    // The older server lists the newer backup's header without refusing it; the refusal comes only
    // when it restores or verifies.
    const auto h = Header(old_client, file);
    EXPECT_EQ(h.at("SoftwareVersionMajor"), major);
    EXPECT_EQ(h.at("SoftwareVersionMinor"), "0");
    EXPECT_EQ(h.at("SoftwareVersionBuild"), build);
  }
  const std::string incompatible =
      "The database was backed up on a server running version 16.00.1000. That version is "
      "incompatible with this server, which is running version 15.00.2000. Either restore the "
      "database on a server that supports the backup, or use a backup that is compatible with "
      "this server.";
  const struct {
    std::string statement;
    std::string verb;
  } refused[] = {
      {"RESTORE DATABASE [StockHollow] FROM DISK = '" + from_newer + "' WITH REPLACE",
       "RESTORE DATABASE"},
      {"RESTORE VERIFYONLY FROM DISK = '" + from_newer + "'", "VERIFY DATABASE"},
  };
  // Both refusals read the same newer file through the older server, with the same 3169 text and
  // each statement's own verb.
  for (const auto& k : refused) {
    SCOPED_TRACE(k.statement);
    const HarnessResult r = old_client.Execute(k.statement);
    EXPECT_EQ(r.native_error(), 3169);
    EXPECT_EQ(Message(r, 3169), incompatible);
    EXPECT_EQ(Message(r, 3013), k.verb + " is terminating abnormally.");
  }
  // The newer server restores the older server's backup over its own StockHollow; REPLACE is
  // needed because that database already exists.
  const HarnessResult upgrade = new_client.Execute("RESTORE DATABASE [StockHollow] FROM DISK = '" +
                                                   from_older + "' WITH REPLACE");
  EXPECT_TRUE(upgrade.ok) << (upgrade.diags.empty() ? "" : upgrade.diags[0].message);
}

// DROP DATABASE deletes the files a restore placed (MOVE's paths), restoring or not, and
// refuses what a server refuses; the name can then be restored again.
TEST_F(StandinRestoreDatabase, DropDatabaseRemovesARestoredDatabaseWithItsMovedFiles) {
  ASSERT_TRUE(c_.Execute(Backup(File("f.ful"), "INIT")).ok);
  // Each restore places its files at paths named after the database, so the checks after the drop
  // can look for exactly those files.
  const auto moved = [&](const std::string& name, const std::string& recovery) {
    return Restore(name, "f.ful",
                   "MOVE 'StockHollow' TO '" + File(name + ".mdf") +
                       "', MOVE 'StockHollow_log' TO '" + File(name + "_log.ldf") + "', " +
                       recovery);
  };
  ASSERT_TRUE(c_.Execute(moved("Copy", "RECOVERY")).ok);
  // Pending stays in the restoring state; the drop must still remove it and its files.
  ASSERT_TRUE(c_.Execute(moved("Pending", "NORECOVERY")).ok);
  EXPECT_EQ(c_.Execute("select physical_name from sys.master_files where database_id = "
                       "db_id('Copy') and type = 1")
                .Scalar(),
            File("Copy_log.ldf"));
  // A second session whose current database is Copy keeps Copy in use for the checks below.
  HarnessOdbcClient in_copy;
  ASSERT_TRUE(in_copy.Connect(sql_.connection_string("Copy")));
  const struct {
    std::string statement;
    int error;
    std::string message;
  } refused[] = {
      {"DROP DATABASE [Nowhere]", 3701,
       "Cannot drop the database 'Nowhere', because it does not exist or you do not have "
       "permission."},
      {"DROP DATABASE master", 3708,
       "Cannot drop the database 'master' because it is a system database."},
      {"DROP DATABASE [Copy]", 3702,
       "Cannot drop database \"Copy\" because it is currently in use."},  // in_copy's own
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.statement);
    // All three refusals come through in_copy; the last one is its own session holding Copy.
    const HarnessResult r = in_copy.Execute(k.statement);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.native_error(), k.error);
    EXPECT_EQ(Message(r, k.error), k.message);
  }
  // In use by another session, as much as by one's own.
  ASSERT_TRUE(c_.Execute("USE master").ok);
  // c_ has left for master, yet in_copy is still in Copy, so the drop is still refused.
  EXPECT_EQ(c_.Execute("DROP DATABASE [Copy]").native_error(), 3702);
  ASSERT_TRUE(in_copy.Execute("USE master").ok);

  // Drops two databases in one statement; it succeeds only once no session is using Copy.
  const HarnessResult dropped = c_.Execute("DROP DATABASE [Copy], [Pending]");
  ASSERT_TRUE(dropped.ok) << (dropped.diags.empty() ? "" : dropped.diags[0].message);
  for (const char* file : {"Copy.mdf", "Copy_log.ldf", "Pending.mdf", "Pending_log.ldf"})
    EXPECT_FALSE(fs::exists(File(file))) << file;
  EXPECT_EQ(
      c_.Execute("select count(*) from sys.databases where name in ('Copy', 'Pending')").Scalar(),
      "0");
  // IF EXISTS turns a missing database into success instead of 3701.
  EXPECT_TRUE(c_.Execute("DROP DATABASE IF EXISTS [Copy]").ok);
  EXPECT_EQ(Count("StockHollow"), "1");
  ASSERT_TRUE(c_.Execute(moved("Copy", "RECOVERY")).ok);
  EXPECT_EQ(Count("Copy"), "1");
}

// DBCC CHECKDB in each form a client sends: a sound database answers nothing under NO_INFOMSGS
// and the server's summary without it; a database that is missing or being restored is refused
// as the server refuses it.
TEST_F(StandinRestoreDatabase, CheckDbOfASoundDatabaseFindsNothing) {
  struct Case {
    std::string statement;
    std::vector<int> messages;  // in order
  };
  const Case cases[] = {
      {"DBCC CHECKDB ([StockHollow]) WITH NO_INFOMSGS, ALL_ERRORMSGS", {}},
      {"DBCC CHECKDB (N'StockHollow') WITH NO_INFOMSGS", {}},
      {"DBCC CHECKDB WITH NO_INFOMSGS", {}},  // the current database
      {"DBCC CHECKDB ([StockHollow])", {2536, 8989, 2528}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.statement);
    const HarnessResult r = c_.Execute(k.statement);
    EXPECT_TRUE(r.ok);
    // A check that reports nothing returns SQL_NO_DATA. A check with informational messages
    // returns SQL_SUCCESS_WITH_INFO, carrying 2536, 8989 and 2528 in that order, and still no
    // rows.
    EXPECT_EQ(r.rc, k.messages.empty() ? SQL_NO_DATA : SQL_SUCCESS_WITH_INFO);
    EXPECT_TRUE(r.rows.empty());
    std::vector<int> messages;
    for (const auto& d : r.diags) messages.push_back(d.native);
    EXPECT_EQ(messages, k.messages);
  }
  // The summary message counts zero errors of both kinds for the sound database.
  EXPECT_EQ(Message(c_.Execute("DBCC CHECKDB ([StockHollow])"), 8989),
            "CHECKDB found 0 allocation errors and 0 consistency errors in database "
            "'StockHollow'.");

  ASSERT_TRUE(c_.Execute(Backup(File("f.ful"), "INIT")).ok);
  // Leaves Pending in the middle of a restore, so that CHECKDB can be refused with 927 below.
  ASSERT_TRUE(
      c_.Execute(Restore("Pending", "f.ful",
                         "MOVE 'StockHollow' TO '" + File("p.mdf") +
                             "', MOVE 'StockHollow_log' TO '" + File("p.ldf") + "', NORECOVERY"))
          .ok);
  const struct {
    std::string statement;
    int error;
    std::string message;
  } refused[] = {
      {"DBCC CHECKDB ([Nowhere]) WITH NO_INFOMSGS", 2520,
       "Could not find database 'Nowhere'. The database either does not exist, or was dropped "
       "before a statement tried to use it. Verify if the database exists by querying the "
       "sys.databases catalog view."},
      {"DBCC CHECKDB ([Pending]) WITH NO_INFOMSGS", 927,
       "Database 'Pending' cannot be opened. It is in the middle of a restore."},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.statement);
    const HarnessResult r = c_.Execute(k.statement);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.native_error(), k.error);
    EXPECT_EQ(Message(r, k.error), k.message);
  }
}

// The damage_restored fault spoils the pages of a database a RESTORE writes when its name
// matches the pattern: the restore succeeds, CHECKDB reports table errors and fails; a
// database of another name, and the source, stay sound.
TEST(StandinCheckDb, FindsThePagesDamagedAfterARestore) {
  // The fault's pattern is lower case while the database it is meant to hit is not, so the match
  // has to ignore case.
  StandinProcess sql(
      "[database StockHollow]\ntables = T0101\n[faults]\ndamage_restored = *_ardenkeepcheck\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const std::string dir = sql.folder();
  ASSERT_TRUE(c.Execute(Backup(dir + "/f.ful", "INIT")).ok);
  // Both restores must succeed: the fault damages pages after the restore without making it fail,
  // and Copy does not match the pattern.
  for (const std::string name : {"StockHollow_ArdenkeepCheck", "Copy"}) {
    const HarnessResult restored =
        c.Execute("RESTORE DATABASE [" + name + "] FROM DISK = '" + dir +
                  "/f.ful' WITH MOVE 'StockHollow' TO '" + dir + "/" + name +
                  ".mdf', MOVE 'StockHollow_log' TO '" + dir + "/" + name + ".ldf'");
    ASSERT_TRUE(restored.ok) << (restored.diags.empty() ? "" : restored.diags[0].message);
  }

  const HarnessResult damaged =
      c.Execute("DBCC CHECKDB ([StockHollow_ArdenkeepCheck]) WITH NO_INFOMSGS, ALL_ERRORMSGS");
  EXPECT_EQ(damaged.rc, SQL_ERROR);
  size_t table_errors = 0;
  for (const auto& d : damaged.diags) {
    // Only 8939 table errors are counted; each one must start with the 26 characters checked next,
    // after the bracketed prefix.
    if (d.native != 8939) continue;
    ++table_errors;
    EXPECT_EQ(d.message.substr(d.message.rfind(']') + 1, 26), "Table error: Object ID 0, ");
  }
  ASSERT_GT(table_errors, 0u);
  // The summary's consistency count must equal the number of 8939 messages, with no allocation
  // errors.
  EXPECT_EQ(Message(damaged, 8989),
            "CHECKDB found 0 allocation errors and " + std::to_string(table_errors) +
                " consistency errors in database 'StockHollow_ArdenkeepCheck'.");
  EXPECT_EQ(Message(damaged, 8958),
            "repair_allow_data_loss is the minimum repair level for the errors found by DBCC "
            "CHECKDB (StockHollow_ArdenkeepCheck).");
  // The damaged table cannot be read, as on a server.
  EXPECT_FALSE(c.Execute("select * from [StockHollow_ArdenkeepCheck].dbo.T0101").ok);

  // The copy whose name does not match, and the source it was restored from, both pass: no
  // diagnostics, and SQL_NO_DATA.
  for (const char* sound : {"Copy", "StockHollow"}) {
    SCOPED_TRACE(sound);
    const HarnessResult r =
        c.Execute(std::string("DBCC CHECKDB ([") + sound + "]) WITH NO_INFOMSGS, ALL_ERRORMSGS");
    EXPECT_EQ(r.rc, SQL_NO_DATA);
    EXPECT_TRUE(r.diags.empty());
  }
}

TEST(StandinCheckDb, TheFaultsPatternMatchesNamesAsTheServerComparesThem) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*_ArdenkeepCheck", "StockHollow_ArdenkeepCheck", true},
      {"*_ardenkeepcheck", "STOCKHOLLOW_ARDENKEEPCHECK", true},
      {"*_ArdenkeepCheck", "StockHollow_ArdenkeepCheck2", false},
      {"*_ArdenkeepCheck", "StockHollow", false},
      {"Stock?ollow", "StockHollow", true},
      {"Stock*l*w", "StockHollow", true},
      {"StockHollow", "StockHollow", true},
      {"StockHollow", "StockHollowX", false},
      {"*", "anything", true},
      {"", "StockHollow", false},  // off
  };
  // Rules shown by the cases: * matches any run of characters, ? exactly one, letters match
  // regardless of case, the whole name must match, and an empty pattern matches nothing.
  for (const auto& k : cases)
    EXPECT_EQ(NameMatches(k.pattern, k.name), k.matches) << k.pattern << " " << k.name;
}

// A test that pretends days sets the server's clock in a file: GETDATE and the backup dates
// read it, running on from when it was written; without the file the real clock holds.
TEST(StandinClock, AClockFileSetsTheTimeOfGetdateAndOfBackups) {
  // The process id keeps concurrent test runs from sharing one clock file.
  const std::string clock =
      fs::temp_directory_path() / ("standin-clock-" + std::to_string(getpid()));
  // Removes any leftover file first, so the first query reads the real clock.
  fs::remove(clock);
  StandinProcess sql("[server]\nclock_file = " + clock + "\n[database StockHollow]\n");
  // Assumes that the real clock's year differs from the year the file sets later.
  const std::string year =
      sql.QueryScalar("master", "select convert(varchar(4), getdate(), 120)").value_or("?");
  EXPECT_NE(year, "2024") << "no file: the real clock";
  { std::ofstream(clock) << "2024-03-09 17:30:00"; }
  // Compared only to the minute, because the clock keeps running from the written time.
  EXPECT_EQ(sql.QueryScalar("master", "select convert(varchar(16), getdate(), 120)"),
            "2024-03-09 17:30");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const std::string file = sql.folder() + "/clock.bak";
  ASSERT_TRUE(c.Execute(Backup(file, "INIT")).ok);
  // BACKUP takes its dates from the same clock file, so the finish date starts with the time that
  // was written.
  EXPECT_EQ(Header(c, file)["BackupFinishDate"].substr(0, 16), "2024-03-09 17:30");
  // Removes the file so that no later test or run picks up the set time.
  fs::remove(clock);
}

}  // namespace
}  // namespace ardenkeep::standin

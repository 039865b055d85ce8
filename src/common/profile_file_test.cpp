/*
 * Tests ProfileFile against a real temporary folder, reached through a FaultyFileSystem wrapper
 * that can make reads or writes of chosen paths fail. Each test seeds the file's bytes with
 * WriteWholeFile, drives the public calls, and checks either what they return or the exact bytes
 * left on disk with ReadWholeFile. The cases cover lookups that ignore case, in-place replacement
 * and appending with CRLF rewrites, and failures that must leave the old bytes and no temporary.
 * They also cover concurrent writers and the mode of a new file. The last group checks that the
 * streaming trim-and-write leaves the same bytes as a delete followed by a write, and that reads
 * stop early.
 */
#include "common/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "common/error.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using fakes::ReadWholeFile;
using fakes::WriteWholeFile;

// Members are built in declaration order, and that order matters: path calls dir.File, fs wraps
// real_fs, and file takes both fs and path.
class ProfileFileTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  PosixFileSystem real_fs;
  // Every test goes through this wrapper; putting a path into its fail_reads or fail_writes set
  // makes reads or writes of that path fail, as the tests below rely on.
  fakes::FaultyFileSystem fs{real_fs};
  std::string path = dir.File("x.ini");
  ProfileFile file{fs, path};
};

// Nothing is written first, so the file does not exist when these reads run.
TEST_F(ProfileFileTest, MissingFileReadsAsEmpty) {
  EXPECT_FALSE(file.Read("A", "k").has_value());
  EXPECT_EQ(file.ReadOr("A", "k", "dflt"), "dflt");
  EXPECT_FALSE(file.SectionPresent("A"));
  EXPECT_TRUE(file.Keys("A").empty());
}

TEST_F(ProfileFileTest, LookupIgnoresAsciiCaseAndBlanks) {
  // The inner double blank of the value survives while the blanks around key and value are
  // trimmed, and Keys gives each key as the file spells it.
  WriteWholeFile(path, "; comment\r\n[Main]\r\n  Key = value with  blanks  \r\nOther=1\r\n");
  EXPECT_EQ(file.Read("MAIN", "key").value(), "value with  blanks");
  EXPECT_EQ(file.Keys("main"), (std::vector<std::string>{"Key", "Other"}));
}

TEST_F(ProfileFileTest, SectionWithoutEntriesCountsAsMissing) {
  // [Empty] has a header, a comment and a blank line but no entry, so it reports as absent.
  WriteWholeFile(path, "[Empty]\n; only a comment\n\n[Full]\na=1\n");
  EXPECT_FALSE(file.SectionPresent("Empty"));
  EXPECT_TRUE(file.SectionPresent("Full"));
}

TEST_F(ProfileFileTest, WriteReplacesInPlaceAppendsToSectionAndKeepsForeignLines) {
  WriteWholeFile(path, "; keep me\n[A]\na=1\nb=2\n\n[B]\nc=3\n");
  ASSERT_TRUE(file.Write("a", "A", "9"));    // in place, original key spelling kept
  ASSERT_TRUE(file.Write("A", "new", "x"));  // after the section's last entry
  ASSERT_TRUE(file.Write("C", "d", "4"));    // new section at the end
  // Every line, including the untouched comment and blank line, comes back ended by "\r\n" though
  // the seed used "\n"; "new" lands before the blank line because it follows the section's last
  // entry, not its last line.
  EXPECT_EQ(ReadWholeFile(path),
            "; keep me\r\n[A]\r\na=9\r\nb=2\r\nnew=x\r\n\r\n[B]\r\nc=3\r\n[C]\r\nd=4\r\n");
}

TEST_F(ProfileFileTest, WriteCreatesTheFileAndDeleteRemovesKeys) {
  // The file is missing here, so this first Write creates it along with the section.
  ASSERT_TRUE(file.Write("S", "k1", "v1"));
  ASSERT_TRUE(file.Write("S", "k2", "v2"));
  // "K1" matches the stored "k1" because keys are compared ignoring ASCII case.
  ASSERT_TRUE(file.Delete("S", "K1"));
  EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk2=v2\r\n");
  // Deleting an absent key still succeeds, since the file afterwards does not hold it.
  EXPECT_TRUE(file.Delete("S", "absent"));
}

TEST_F(ProfileFileTest, ValuesAreBytesNeverReencoded) {
  // High bytes and a control byte go in and come back unchanged, because no codec is applied on
  // either side.
  const std::string bytes = "\xC8\xAD\xFF\x01z";
  ASSERT_TRUE(file.Write("S", "k", bytes));
  EXPECT_EQ(file.Read("S", "k").value(), bytes);
}

TEST_F(ProfileFileTest, FailedWriteLeavesTheOldFileIntact) {
  WriteWholeFile(path, "[S]\nk=old\n");
  // Writes to the path fail while its reads still work.
  fs.fail_writes.insert(path);
  EXPECT_FALSE(file.Write("S", "k", "new"));
  // The seed's bare "\n" endings are still there, so no rewrite took place.
  EXPECT_EQ(ReadWholeFile(path), "[S]\nk=old\n");
}

TEST_F(ProfileFileTest, InterruptedWriteInUnwritableFolderKeepsOldFileAndLeavesNoTemp) {
  WriteWholeFile(path, "[S]\nk=old\n");
  ::chmod(dir.path().c_str(), 0500);
  // The folder was made read-only just before this call, so no temporary can be created beside the
  // file and no rename can replace it.
  const bool wrote = file.Write("S", "k", "new");
  ::chmod(dir.path().c_str(), 0700);
  // Root ignores folder permissions and may succeed, so the result is only checked for other
  // users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(wrote);
  }
  if (!wrote) {
    EXPECT_EQ(ReadWholeFile(path), "[S]\nk=old\n");
  }
  // The file, and its writer lock when the folder let it be created: no temporary.
  size_t entries = 0;
  // Counts the folder's entries other than the writer lock; a leftover temporary would raise the
  // count from 1 to 2.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    entries += e.exists() && e.path() != WriterLockPath(path);
  EXPECT_EQ(entries, 1u);
}

TEST_F(ProfileFileTest, AnUnreadableFileRaisesEverywhereAndIsNeverRewritten) {
  WriteWholeFile(path, "[S]\nk=old\n");
  fs.fail_reads.insert(path);
  ProfileFile named(fs, path, 0600, "settings file");
  // The message carries the kind given to the constructor, and the reason is the text of the error
  // the faulty file system reports.
  const std::string message = "cannot read settings file " + path + ": Input/output error";
  // Each call is paired with its name, so a failure says which one did not raise; the changing
  // calls must raise rather than return false.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Read", [&] { named.Read("S", "k"); }},
      {"SectionPresent", [&] { named.SectionPresent("S"); }},
      {"Entries", [&] { named.Entries("S"); }},
      {"Write", [&] { named.Write("S", "k", "new"); }},
      {"Delete", [&] { named.Delete("S", "k"); }},
      {"DeleteKeysWhere",
       [&] { named.DeleteKeysWhere("S", [](const std::string&) { return true; }); }}};
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name << " did not raise";
    } catch (const ArdenkeepError& e) {
      EXPECT_EQ(e.what(), message) << name;
    }
  }
  // After all six calls the bytes are unchanged, so no change rewrote the file from a failed read.
  EXPECT_EQ(ReadWholeFile(path), "[S]\nk=old\n");
}

TEST_F(ProfileFileTest, ConcurrentWritersLoseNoUpdate) {
  // Each writer has its own object, as separate processes would; the writer lock is all that
  // keeps one rewrite from dropping the key another added meanwhile.
  constexpr int kWriters = 4, kKeys = 40;
  std::vector<std::thread> writers;
  // Four writers each add 40 distinct keys, such as "w2k17", for 160 keys in all.
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      ProfileFile mine(fs, path);
      for (int k = 0; k < kKeys; ++k)
        mine.Write("S", "w" + std::to_string(w) + "k" + std::to_string(k), "v");
    });
  }
  for (auto& t : writers) t.join();
  // A rewrite built from a read taken before another writer's rewrite would drop that writer's key
  // and leave fewer than 160; a failed Write would show here as a missing key too.
  EXPECT_EQ(file.Keys("S").size(), static_cast<size_t>(kWriters * kKeys));
}

TEST_F(ProfileFileTest, NewFileGetsTheRequestedMode) {
  // The 0600 mode applies because the file is new.
  ProfileFile secret(fs, dir.File("secret.ini"), 0600);
  ASSERT_TRUE(secret.Write("S", "k", "v"));
  struct stat st {};
  ASSERT_EQ(::stat(secret.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileFileTest, DeleteKeysWhereRewritesOnce) {
  // Each key is the whole text before '=', space included; the predicate compares whole keys with
  // a prefix, so the first key of [L] sorts before it and goes, while the second stays.
  WriteWholeFile(path, "[L]\n2024-01-01 x=a\n2024-02-01 y=b\n[Other]\n2024-01-01 z=c\n");
  ASSERT_TRUE(file.DeleteKeysWhere("L", [](const std::string& k) { return k < "2024-02"; }));
  EXPECT_EQ(file.Keys("L"), (std::vector<std::string>{"2024-02-01 y"}));
  // The [Other] key would pass the predicate too, but it lies in another section, so it stays.
  EXPECT_EQ(file.Keys("Other").size(), 1u);
}

// The trim's one streaming rewrite must leave exactly what a deletion followed by a write left,
// wherever the written key's section stands and however the lines end.
TEST_F(ProfileFileTest, StreamingWriteAfterDeletingGivesTheBytesOfDeleteThenWrite) {
  std::string long_file = "[Log]\r\n";
  // Each line is about 19 bytes, so the file is roughly 95 KB. i % 3 cycles the key's month digit,
  // so one line in three sorts before the drop prefix and is removed.
  for (int i = 0; i < 5000; ++i)  // well over one read piece, so lines straddle pieces
    long_file += "2024-0" + std::to_string(1 + i % 3) + "-01 " + std::to_string(i) + "=x\r\n";
  // The one unannotated case splits [Clear] in two around [Log] and ends in a comment; the
  // reference run settles where the key must go.
  const std::string cases[] = {
      "",                                                           // no file
      "[Log]\r\n2024-01-01 a=1\r\n2024-03-01 b=2\r\n",              // no trim section yet
      "[Log]\r\n2024-01-01 a=1\r\n[Clear]\r\nDate=2024-02-01\r\n",  // day replaced at the end
      "[Clear]\r\nDate=2024-02-01\r\n[Log]\r\n2024-01-01 a=1\r\n",  // day replaced first
      "[clear]\r\n; note\r\n[Log]\r\n2024-01-01 a=1\r\n",           // key goes after the header
      "[Clear]\r\nOther=1\r\n\r\n[Log]\r\n2024-03-01 a=1\r\n[Clear]\r\nMore=2\r\n; end\r\n",
      "[Clear]\r\nOther=1\r\n[Log]\r\n2024-03-01 a=1\r\n",       // held lines come after it
      "[Log]\n2024-01-01 a=1\n2024-03-01 b=2\n[Clear]\nDate=x",  // bare line ends, no last one
      "[Log]\r\n2024-03-01 a=1\r\r\n\r\n  [ Clear ]  \r\n Date = y \r",
      long_file + "[Clear]\r\nDate=2024-02-01\r\n",
  };
  // Only the first 7 bytes of a key take part, so a key that starts with the prefix is kept rather
  // than dropped.
  const auto drop = [](std::string_view key) { return key.compare(0, 7, "2024-02") < 0; };
  const std::string reference = dir.File("reference.ini");
  ProfileFile reference_file{fs, reference};
  for (const auto& content : cases) {
    SCOPED_TRACE(content.substr(0, 80));
    // Both files start each round from the same bytes, or both absent; remove of a missing file
    // just returns false.
    std::filesystem::remove(path);
    std::filesystem::remove(reference);
    if (!content.empty()) {
      WriteWholeFile(path, content);
      WriteWholeFile(reference, content);
    }
    // The sections are named "log" and "Clear" to exercise case-insensitive matching.
    // DeleteKeysWhere hands the predicate a std::string, so drop is wrapped.
    ASSERT_TRUE(
        reference_file.DeleteKeysWhere("log", [&](const std::string& key) { return drop(key); }));
    ASSERT_TRUE(reference_file.Write("Clear", "Date", "2024-03-01"));
    ASSERT_TRUE(file.WriteAfterDeletingKeysWhere("log", drop, "Clear", "Date", "2024-03-01"));
    // Comparing whole bytes covers line ends, placement and blank lines at once.
    EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(reference));
  }
}

TEST_F(ProfileFileTest, StreamingRewriteOfAnUnreadableOrUnwritableFileLeavesItAsItWas) {
  const std::string content = "[Log]\r\n2024-01-01 a=1\r\n";
  WriteWholeFile(path, content);
  const auto all = [](std::string_view) { return true; };
  // With reads failing, the streaming call raises just as a plain read does.
  fs.fail_reads.insert(path);
  EXPECT_THROW(file.WriteAfterDeletingKeysWhere("Log", all, "Clear", "Date", "d"), ArdenkeepError);
  fs.fail_reads.clear();
  // With writes failing it returns false instead, and the content must stay as seeded.
  fs.fail_writes.insert(path);
  EXPECT_FALSE(file.WriteAfterDeletingKeysWhere("Log", all, "Clear", "Date", "d"));
  EXPECT_EQ(ReadWholeFile(path), content);
  // No temporary is left behind either way.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
}

// Reads go piece by piece and stop at what they look for: a value near the start of a large
// file costs one piece, however large the file.
TEST_F(ProfileFileTest, AReadStopsAtTheFirstMatch) {
  // Counts every byte any opened reader hands back, so the test sees how much of the file a lookup
  // pulled.
  class CountingReads : public fakes::FaultyFileSystem {
   public:
    using FaultyFileSystem::FaultyFileSystem;
    size_t bytes = 0;
    OpenedFile OpenFile(const std::string& p) override {
      OpenedFile opened = FaultyFileSystem::OpenFile(p);
      // A reader exists only when the open succeeded, so only then is it wrapped.
      if (opened.reader) opened.reader = std::make_unique<Counted>(std::move(opened.reader), bytes);
      return opened;
    }

   private:
    struct Counted : FileReader {
      Counted(std::unique_ptr<FileReader> inner, size_t& bytes)
          : inner(std::move(inner)), n(bytes) {}
      // The chunk is counted even when the inner read reports failure.
      bool Read(size_t max, std::string& chunk, std::string& error) override {
        const bool ok = inner->Read(max, chunk, error);
        n += chunk.size();
        return ok;
      }
      std::unique_ptr<FileReader> inner;
      // Bound to counting.bytes, so the total runs across every reader of every call.
      size_t& n;
    };
  } counting{real_fs};
  // [Clear] and its Date come first, followed by at least 4,000,000 bytes of [Log] entries.
  std::string content = "[Clear]\r\nDate=2024-03-01\r\n[Log]\r\n";
  while (content.size() < 4'000'000) content += "2024-03-01 09:30:00 000=Ardenkeep : line\r\n";
  WriteWholeFile(path, content);
  ProfileFile big{counting, path};
  EXPECT_EQ(big.ReadOr("clear", "date", ""), "2024-03-01");
  // The match lies in the first piece, so well under 100,000 bytes shows the read stopped long
  // before the end.
  EXPECT_LT(counting.bytes, 100'000u);
  EXPECT_EQ(big.ReadOr("Clear", "Missing", "none"), "none");
  // A missing key needs the whole file, and the counter is cumulative, so it now exceeds the
  // file's size.
  EXPECT_GT(counting.bytes, content.size());
}

}  // namespace
}  // namespace ardenkeep

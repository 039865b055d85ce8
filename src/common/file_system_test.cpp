#include "common/file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>

#include "common/paths.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

TEST(Wildcard, MatchesLikeTheListingDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"*.ful", "StockHollow(20240315).ful", true},
               {"*.ful", "x.FUL", true},
               {"*.ful", "x.ful.bak", false},
               {"*.ful", ".ful", true},
               {"a?c", "abc", true},
               {"a?c", "ac", false},
               {"*", "", true},
               {"*a*b", "xxaxxb", true}};
  for (const auto& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(PosixFileSystemTest, ListsOnlyVisibleRegularFiles) {
  fakes::TempDir dir;
  fakes::WriteWholeFile(dir.File("a(20200101).ful"), "x");
  fakes::WriteWholeFile(dir.File(".hidden(20200101).ful"), "x");
  std::filesystem::create_directory(dir.File("dir(20200101).ful"));
  std::filesystem::create_symlink(dir.File("a(20200101).ful"), dir.File("link(20200101).ful"));
  std::filesystem::create_symlink(dir.File("dir(20200101).ful"), dir.File("dlink(20200101).ful"));
  // A socket is neither a file nor a folder; it must not be listed.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = dir.File("s(20200101).ful");
  if (sock.size() < sizeof addr.sun_path) {
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  PosixFileSystem fs;
  auto names = fs.ListFiles(dir.path().string(), "*.ful");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a(20200101).ful", "link(20200101).ful"}));
  ::close(fd);
  EXPECT_TRUE(fs.ListFiles(dir.File("missing"), "*").empty());
}

TEST(PosixFileSystemTest, ReadFileTellsAMissingFileFromAnUnreadableOne) {
  fakes::TempDir dir;
  fakes::WriteWholeFile(dir.File("data"), "a\r\nb");
  fakes::WriteWholeFile(dir.File("empty"), "");
  std::filesystem::create_directory(dir.File("folder"));
  using Status = FileContent::Status;
  struct Case {
    std::string path;
    Status status;
    std::string data;
    std::string error;
  } cases[] = {{dir.File("data"), Status::kRead, "a\r\nb", ""},
               {dir.File("empty"), Status::kRead, "", ""},
               {dir.File("missing"), Status::kMissing, "", ""},
               {dir.File("no/such/folder"), Status::kMissing, "", ""},
               {dir.File("folder"), Status::kUnreadable, "", "Is a directory"},
               {dir.File("data/below"), Status::kUnreadable, "", "Not a directory"}};
  PosixFileSystem fs;
  for (const auto& c : cases) {
    const FileContent content = fs.ReadFile(c.path);
    EXPECT_EQ(content.status, c.status) << c.path;
    EXPECT_EQ(content.data, c.data) << c.path;
    if (c.status == Status::kUnreadable) {
      EXPECT_EQ(content.error, c.error) << c.path;
    }
  }
}

// An append goes only onto the file as the caller last saw it, and one that cannot be written
// whole is taken back, so a reader never finds half a line.
TEST(PosixFileSystemTest, AnAppendIsWholeOrNothing) {
  fakes::TempDir dir;
  const std::string path = dir.File("log");
  fakes::WriteWholeFile(path, "old\r\n");
  PosixFileSystem fs;
  EXPECT_EQ(fs.AppendFile(path, "new\r\n", 4), AppendResult::kChanged);
  EXPECT_EQ(fs.AppendFile(dir.File("missing"), "new\r\n", 0), AppendResult::kChanged);
  EXPECT_FALSE(fs.FileExists(dir.File("missing")));
  EXPECT_EQ(fs.AppendFile(dir.path().string(), "new\r\n", 0), AppendResult::kFailed);
  EXPECT_EQ(fs.AppendFile(path, "new\r\n", 5), AppendResult::kAppended);
  EXPECT_EQ(fakes::ReadWholeFile(path), "old\r\nnew\r\n");

  // A file-size limit three bytes beyond the file lets a write through in part only.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 13;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const AppendResult result = fs.AppendFile(path, "a line too long for the limit\r\n", 10);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(result, AppendResult::kFailed);
  EXPECT_EQ(fakes::ReadWholeFile(path), "old\r\nnew\r\n");
}

// The stamp and its "now" come from one clock, in nanoseconds: a folder last changed an hour
// ago shows an hour between them, and a file added moves the stamp to the present.
TEST(PosixFileSystemTest, AFolderStampMovesWhenAFileIsAdded) {
  fakes::TempDir dir;
  PosixFileSystem fs;
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(dir.path(), hour_ago);
  const std::optional<FolderStamp> before = fs.StampFolder(dir.path().string());
  ASSERT_TRUE(before);
  constexpr int64_t kSecond = 1'000'000'000;
  EXPECT_NEAR(static_cast<double>(before->now_ns - before->modified_ns), 3600.0 * kSecond,
              60.0 * kSecond);
  fakes::WriteWholeFile(dir.File("StockHollow(20240301).ful"), "x");
  const std::optional<FolderStamp> after = fs.StampFolder(dir.path().string());
  ASSERT_TRUE(after);
  EXPECT_GT(after->modified_ns, before->modified_ns + 3000 * kSecond);
  EXPECT_LT(after->now_ns - after->modified_ns, 60 * kSecond);
  EXPECT_FALSE(fs.StampFolder(dir.File("missing")));
  EXPECT_FALSE(fs.StampFolder(dir.File("StockHollow(20240301).ful")));
  EXPECT_TRUE(fs.FlushFile(dir.File("StockHollow(20240301).ful")));
  EXPECT_FALSE(fs.FlushFile(dir.File("missing")));
}

TEST(PosixFileSystemTest, AReplacementReplacesOnlyWhenCommitted) {
  fakes::TempDir dir;
  const std::string path = dir.File("target");
  fakes::WriteWholeFile(path, "old");
  PosixFileSystem fs;
  {
    const auto dropped = fs.BeginReplace(path, 0600);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Write("half"));
  }
  EXPECT_EQ(fakes::ReadWholeFile(path), "old");
  const auto replacement = fs.BeginReplace(path, 0600);
  ASSERT_TRUE(replacement);
  ASSERT_TRUE(replacement->Write("new ") && replacement->Write("content"));
  EXPECT_EQ(fakes::ReadWholeFile(path), "old");
  ASSERT_TRUE(replacement->Commit());
  EXPECT_EQ(fakes::ReadWholeFile(path), "new content");
  const auto perms = std::filesystem::status(path).permissions();
  EXPECT_EQ(static_cast<unsigned>(perms) & 0777u, 0600u);
  // Nothing else stays in the folder: no temporary of either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PosixFileSystemTest, ReplaceFileSetsTheModeAndLeavesTheTargetAloneOnFailure) {
  fakes::TempDir dir;
  fakes::WriteWholeFile(dir.File("new"), "fresh");
  fakes::WriteWholeFile(dir.File("target"), "old");
  PosixFileSystem fs;
  EXPECT_FALSE(fs.RenameOver(dir.File("missing"), dir.File("target"), 0755));
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("target")), "old");

  ASSERT_TRUE(fs.RenameOver(dir.File("new"), dir.File("target"), 0755));
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("target")), "fresh");
  EXPECT_FALSE(fs.FileExists(dir.File("new")));
  const auto perms = std::filesystem::status(dir.File("target")).permissions();
  EXPECT_EQ(static_cast<unsigned>(perms) & 0777u, 0755u);
}

TEST(PosixFileSystemTest, LocksAreExclusiveUntilReleasedAndTheInstanceLockNamesItsHolder) {
  fakes::TempDir dir;
  PosixFileSystem fs;
  const std::string path = dir.File("Ardenkeep.lock");
  const std::string me = std::to_string(::getpid());
  {
    InstanceLock first = fs.TryLockInstance(path);
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(fakes::ReadWholeFile(path), me + "\n");
    const InstanceLock second = fs.TryLockInstance(path);
    EXPECT_FALSE(second.lock);
    EXPECT_EQ(second.holder, me);
    EXPECT_EQ(second.error, "");
  }
  {
    const auto writer = fs.LockFile(path, 0600);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(fs.TryLockInstance(path).lock);
  }
  EXPECT_TRUE(fs.TryLockInstance(path).lock);  // released with its object

  const InstanceLock nowhere = fs.TryLockInstance(dir.File("missing/Ardenkeep.lock"));
  EXPECT_FALSE(nowhere.lock);
  EXPECT_EQ(nowhere.error, "No such file or directory");
  EXPECT_FALSE(fs.LockFile(dir.File("missing/x.lock"), 0600));
}

TEST(PosixFileSystemTest, AnAtomicWriteRemovesTheStaleTemporariesOfItsTargetOnly) {
  fakes::TempDir dir;
  const std::vector<std::string> stale = {".x.ini.tmp-Ab12Cd", ".x.ini.tmp-000000"};
  const std::vector<std::string> kept = {".y.ini.tmp-Ab12Cd", ".x.ini.tmp-toolong",
                                         "x.ini.tmp-Ab12Cd", ".x.ini.lock"};
  for (const auto& name : stale) fakes::WriteWholeFile(dir.File(name), "password");
  for (const auto& name : kept) fakes::WriteWholeFile(dir.File(name), "other");
  PosixFileSystem fs;
  ASSERT_TRUE(fs.WriteFileAtomic(dir.File("x.ini"), "new", 0600));

  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back("x.ini");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("x.ini")), "new");
}

TEST(FileSystemPaths, CompanionsAreHiddenBesideTheirFile) {
  EXPECT_EQ(WriterLockPath("/srv/ak/Ardenkeep.ini"), "/srv/ak/.Ardenkeep.ini.lock");
  EXPECT_EQ(HiddenCompanion("Ardenkeep.Log", ".tmp-"), ".Ardenkeep.Log.tmp-");
}

TEST(FileSystemPaths, ARelativePathIsTakenInTheGivenFolder) {
  const struct {
    const char* path;
    const char* absolute;
  } cases[] = {
      {".", "/srv/ak"},
      {"./", "/srv/ak/"},
      {"backup", "/srv/ak/backup"},
      {"./backup/./daily/", "/srv/ak/backup/daily/"},
      {"../shared//backup", "/srv/ak/../shared/backup"},
      {"/var/backup", "/var/backup"},
      {"/var/./backup", "/var/./backup"},  // an absolute path is taken as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbsoluteAgainst("/srv/ak/", c.path), c.absolute) << c.path;
    EXPECT_EQ(AbsoluteAgainst("/srv/ak", c.path), c.absolute) << c.path;
    EXPECT_TRUE(IsAbsolutePath(c.absolute)) << c.absolute;
  }
  EXPECT_FALSE(IsAbsolutePath(""));
  EXPECT_FALSE(IsAbsolutePath("C:\\Backup"));  // a Windows path is relative here
  EXPECT_EQ(VolumeRoot("/srv/backup"), "/");
  EXPECT_EQ(VolumeRoot("backup"), "");
  EXPECT_EQ(InPlatformForm("C:\\Backup"), "C:\\Backup");  // a backslash is a name's here
  EXPECT_EQ(FileNameOf("/srv/backup/Sales(20240315).ful"), "Sales(20240315).ful");
  EXPECT_EQ(FileNameOf("C:\\Sales.ful"), "C:\\Sales.ful");
}

TEST(PosixFileSystemTest, FreeSpaceWalksUpToAnExistingFolder) {
  fakes::TempDir dir;
  PosixFileSystem fs;
  const std::optional<uint64_t> free_bytes = fs.FreeSpace(dir.File("not/yet/there"));
  ASSERT_TRUE(free_bytes.has_value());
  EXPECT_GT(*free_bytes, 0u);
  EXPECT_TRUE(fs.CreateDirectories(dir.File("not/yet/there")));
  EXPECT_TRUE(fs.DirectoryExists(dir.File("not/yet/there")));
  EXPECT_FALSE(fs.FileExists(dir.File("not/yet/there")));
}

}  // namespace
}  // namespace ardenkeep

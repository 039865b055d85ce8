/*
 * Exercises the Linux file-system layer and the path helpers through their public calls: wildcard
 * matching, listing, reading, appends checked against an expected size, folder stamps,
 * replace-then-commit, renames, locks, atomic writes, refusal of planted non-regular entries, the
 * modes of created files and folders, folder openness and free space. Each PosixFileSystem test
 * works inside a fresh fakes::TempDir, so what it builds starts from an empty folder. Some tests
 * change process-wide state (the file-size limit, the SIGXFSZ handler, the umask) and put it back
 * before checking what the calls did.
 */
#include "common/file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>

#include "common/paths.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

// Matching ignores case ("x.FUL" matches) and covers the whole name ("x.ful.bak" does not). "?"
// takes exactly one character, so "ac" fails "a?c". A lone "*" matches even an empty name, and
// "*a*b" checks a pattern with more than one star.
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

// Only entries that are regular files after links are followed, and that do not start with a dot,
// are listed. Here the file and the link to it qualify; the hidden file, the folder, the link to
// the folder and the socket do not.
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
  // sun_path is a fixed-size array. A longer temp path would be cut short and bind would name some
  // other entry, so the socket is then left unbound and creates no entry.
  if (sock.size() < sizeof addr.sun_path) {
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  PosixFileSystem fs;
  auto names = fs.ListFiles(dir.path().string(), "*.ful");
  // Directory reads give no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a(20200101).ful", "link(20200101).ful"}));
  ::close(fd);
  // A folder that does not exist lists as empty instead of failing.
  EXPECT_TRUE(fs.ListFiles(dir.File("missing"), "*").empty());
}

TEST(PosixFileSystemTest, ReadFileTellsAMissingFileFromAnUnreadableOne) {
  fakes::TempDir dir;
  // The CRLF must come back byte for byte, with no line-end translation.
  fakes::WriteWholeFile(dir.File("data"), "a\r\nb");
  fakes::WriteWholeFile(dir.File("empty"), "");
  std::filesystem::create_directory(dir.File("folder"));
  using Status = FileContent::Status;
  struct Case {
    std::string path;
    Status status;
    std::string data;
    std::string error;
  } cases[] = {
      {dir.File("data"), Status::kRead, "a\r\nb", ""},
      {dir.File("empty"), Status::kRead, "", ""},
      {dir.File("missing"), Status::kMissing, "", ""},
      {dir.File("no/such/folder"), Status::kMissing, "", ""},
      {dir.File("folder"), Status::kUnreadable, "", "it is a directory, not a regular file"},
      {dir.File("data/below"), Status::kUnreadable, "", "Not a directory"}};
  PosixFileSystem fs;
  for (const auto& c : cases) {
    const FileContent content = fs.ReadFile(c.path);
    EXPECT_EQ(content.status, c.status) << c.path;
    EXPECT_EQ(content.data, c.data) << c.path;
    // Error text is compared only for unreadable cases.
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
  // The third argument is the size the caller last saw. The file holds 5 bytes ("old\r\n"), so 4
  // gives kChanged and writes nothing; the final read shows only one "new".
  EXPECT_EQ(fs.AppendFile(path, "new\r\n", 4), AppendResult::kChanged);
  // A missing file with an expected size of 0 counts as changed, and the append does not create
  // it.
  EXPECT_EQ(fs.AppendFile(dir.File("missing"), "new\r\n", 0), AppendResult::kChanged);
  EXPECT_FALSE(fs.FileExists(dir.File("missing")));
  EXPECT_EQ(fs.AppendFile(dir.path().string(), "new\r\n", 0), AppendResult::kFailed);
  // The sizes match, so the line goes on and the file grows to 10 bytes.
  EXPECT_EQ(fs.AppendFile(path, "new\r\n", 5), AppendResult::kAppended);
  EXPECT_EQ(fakes::ReadWholeFile(path), "old\r\nnew\r\n");

  // A file-size limit three bytes beyond the file lets a write through in part only.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
  // process.
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  // 13 is the 10-byte file plus 3. Only 3 of the line's 31 bytes fit, giving the partial write
  // that must be taken back.
  limit.rlim_cur = 13;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const AppendResult result = fs.AppendFile(path, "a line too long for the limit\r\n", 10);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(result, AppendResult::kFailed);
  // The 3 bytes that got through were removed, and the file is back to its 10 bytes.
  EXPECT_EQ(fakes::ReadWholeFile(path), "old\r\nnew\r\n");
}

// The stamp and its "now" come from one clock, in nanoseconds: a folder last changed an hour
// ago shows an hour between them, and a file added moves the stamp to the present.
TEST(PosixFileSystemTest, AFolderStampMovesWhenAFileIsAdded) {
  fakes::TempDir dir;
  PosixFileSystem fs;
  // The file_time_type clock is the one last_write_time takes, so the hour shows up directly in
  // the stamp.
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(dir.path(), hour_ago);
  const std::optional<FolderStamp> before = fs.StampFolder(dir.path().string());
  ASSERT_TRUE(before);
  constexpr int64_t kSecond = 1'000'000'000;
  // The 60-second margin allows for a slow run between setting the time and taking the stamp.
  EXPECT_NEAR(static_cast<double>(before->now_ns - before->modified_ns), 3600.0 * kSecond,
              60.0 * kSecond);
  fakes::WriteWholeFile(dir.File("StockHollow(20240301).ful"), "x");
  const std::optional<FolderStamp> after = fs.StampFolder(dir.path().string());
  ASSERT_TRUE(after);
  // Adding the file must move the folder's time forward by most of the hour (more than 3000 of
  // 3600 seconds).
  EXPECT_GT(after->modified_ns, before->modified_ns + 3000 * kSecond);
  EXPECT_LT(after->now_ns - after->modified_ns, 60 * kSecond);
  EXPECT_FALSE(fs.StampFolder(dir.File("missing")));
  // A regular file gets no stamp, the same as a missing path.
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
    // This replacement is destroyed at the end of the block without Commit, so the target must
    // keep "old".
    const auto dropped = fs.BeginReplace(path, 0600);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Write("half"));
  }
  EXPECT_EQ(fakes::ReadWholeFile(path), "old");
  const auto replacement = fs.BeginReplace(path, 0600);
  ASSERT_TRUE(replacement);
  // Writes add up ("new " then "content"), and the target stays unchanged until Commit.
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
  // A missing source fails and leaves the target as it was.
  EXPECT_FALSE(fs.RenameOver(dir.File("missing"), dir.File("target"), 0755));
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("target")), "old");

  // On success the source name is gone and the target takes the given mode, 0755.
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
  // The instance lock file holds the holder's process id in decimal, followed by a newline.
  const std::string me = std::to_string(::getpid());
  {
    InstanceLock first = fs.TryLockInstance(path);
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(fakes::ReadWholeFile(path), me + "\n");
    // A second attempt on the same path is refused even from the same process. The holder is read
    // back from the file, and an empty error marks contention rather than a failure.
    const InstanceLock second = fs.TryLockInstance(path);
    EXPECT_FALSE(second.lock);
    EXPECT_EQ(second.holder, me);
    EXPECT_EQ(second.error, "");
  }
  {
    // A writer lock on the same path also keeps the instance lock out, so the two exclude each
    // other.
    const auto writer = fs.LockFile(path, 0600);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(fs.TryLockInstance(path).lock);
  }
  EXPECT_TRUE(fs.TryLockInstance(path).lock);  // released with its object

  const InstanceLock nowhere = fs.TryLockInstance(dir.File("missing/Ardenkeep.lock"));
  EXPECT_FALSE(nowhere.lock);
  // The error is the system's text for ENOENT.
  EXPECT_EQ(nowhere.error, "No such file or directory");
  EXPECT_FALSE(fs.LockFile(dir.File("missing/x.lock"), 0600));
}

TEST(PosixFileSystemTest, AnAtomicWriteRemovesTheStaleTemporariesOfItsTargetOnly) {
  fakes::TempDir dir;
  // A stale temporary is "." + the target's name + ".tmp-" + exactly six characters.
  const std::vector<std::string> stale = {".x.ini.tmp-Ab12Cd", ".x.ini.tmp-000000"};
  // Each kept name breaks one part of that rule: another target, a suffix longer than six
  // characters, no leading dot, or the lock companion instead of a temporary.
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

// Entries a user who can write the folder could plant under a file's name. None may be read,
// written, created through or waited on: each open is refused at once, naming what is there.
class PlantedEntryTest : public ::testing::Test {
 protected:
  struct Planted {
    const char* what;
    std::function<void(const std::string& at)> plant;
    const char* refusal;  // the reason an open gives
    const char* kind;     // NotRegularFile
  };
  // The lambdas capture this through [&], so victim and nowhere are read from the fixture when
  // each case is planted.
  std::vector<Planted> Cases() {
    return {
        {"symlink to a file",
         [&](const std::string& at) { std::filesystem::create_symlink(victim, at); },
         "it is a symbolic link, not a regular file", "a symbolic link"},
        {"dangling symlink",
         [&](const std::string& at) { std::filesystem::create_symlink(nowhere, at); },
         "it is a symbolic link, not a regular file", "a symbolic link"},
        {"symlink to /dev/zero",
         [&](const std::string& at) { std::filesystem::create_symlink("/dev/zero", at); },
         "it is a symbolic link, not a regular file", "a symbolic link"},
        {"FIFO", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
         "it is a FIFO, not a regular file", "a FIFO"},
        {"folder", [&](const std::string& at) { std::filesystem::create_directory(at); },
         "it is a directory, not a regular file", "a directory"},
    };
  }
  void ExpectUntouched(const std::string& what) {
    EXPECT_EQ(fakes::ReadWholeFile(victim), "important data") << what;
    EXPECT_FALSE(std::filesystem::exists(nowhere)) << what;
  }

  fakes::TempDir dir;
  // dir and elsewhere must stay declared before victim and nowhere, because those two are
  // initialised from elsewhere.
  fakes::TempDir elsewhere;
  // The victim sits in another folder, so a write or read through a planted link would show up
  // there.
  const std::string victim = elsewhere.File("victim");
  // Never created by the test itself. The dangling link points here, so an open that created
  // through the link would make it exist.
  const std::string nowhere = elsewhere.File("created-through-a-link");
  PosixFileSystem fs;
};

TEST_F(PlantedEntryTest, NoOpenFollowsWaitsOnOrReadsThrough) {
  fakes::WriteWholeFile(victim, "important data");
  int n = 0;
  for (const Planted& c : Cases()) {
    // Each case gets its own name (entry1, entry2, ...) so plants never collide.
    const std::string at = dir.File("entry" + std::to_string(++n));
    c.plant(at);
    // FileExists is true for links (dangling ones too) and FIFOs; it is not a check for a regular
    // file.
    EXPECT_TRUE(fs.FileExists(at) || c.kind == std::string("a directory")) << c.what;
    EXPECT_EQ(fs.NotRegularFile(at), c.kind) << c.what;
    EXPECT_FALSE(fs.FileSize(at).has_value()) << c.what;

    // Opening the FIFO would wait for a writer and /dev/zero never ends, so following either would
    // hang this test.
    const OpenedFile opened = fs.OpenFile(at);
    EXPECT_EQ(opened.status, FileContent::Status::kUnreadable) << c.what;
    EXPECT_EQ(opened.error, c.refusal) << c.what;
    EXPECT_FALSE(opened.reader) << c.what;
    EXPECT_EQ(fs.ReadFile(at).status, FileContent::Status::kUnreadable) << c.what;
    EXPECT_EQ(fs.AppendFile(at, "appended", 0), AppendResult::kFailed) << c.what;
    EXPECT_FALSE(fs.FlushFile(at)) << c.what;
    EXPECT_FALSE(fs.LockFile(at, kLockFileMode)) << c.what;
    const InstanceLock instance = fs.TryLockInstance(at);
    EXPECT_FALSE(instance.lock) << c.what;
    EXPECT_EQ(instance.error, c.refusal) << c.what;
    // RefusedEntry puts the path and the kind into one sentence.
    EXPECT_EQ(RefusedEntry(fs, at), at + " is " + c.kind + ", not a regular file") << c.what;
    ExpectUntouched(c.what);
  }
}

TEST_F(PlantedEntryTest, AFileTheServiceCreatesGetsItsModeWhateverTheUmask) {
  // With umask 0, modes left to the umask would come out wide open; with 077, a 0750 folder would
  // come out 0700. Getting the expected modes both ways shows the code sets them itself.
  const mode_t old_umask = ::umask(0);
  const auto lock = fs.LockFile(dir.File(".x.lock"), kLockFileMode);
  const InstanceLock instance = fs.TryLockInstance(dir.File("Ardenkeep.lock"));
  const bool made = fs.CreateDirectories(dir.File("backup/daily"));
  ::umask(077);
  const bool made_tight = fs.CreateDirectories(dir.File("tight"));
  ::umask(old_umask);
  ASSERT_TRUE(lock && instance.lock && made && made_tight);
  const auto mode = [](const std::string& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 07777u;
  };
  EXPECT_EQ(mode(dir.File(".x.lock")), 0640u);
  EXPECT_EQ(mode(dir.File("Ardenkeep.lock")), 0640u);
  EXPECT_EQ(mode(dir.File("backup")), 0750u);
  EXPECT_EQ(mode(dir.File("backup/daily")), 0750u);
  EXPECT_EQ(mode(dir.File("tight")), 0750u);
  EXPECT_EQ(mode(dir.path().string()), 0700u) << "a folder that was there keeps its mode";
}

TEST(PosixFileSystemTest, AFolderWritableByOthersIsToldUnlessItIsSticky) {
  fakes::TempDir dir;
  PosixFileSystem fs;
  const struct {
    unsigned mode;
    const char* told;
  } cases[] = {{0700, ""},
               {0755, ""},
               {0775, "it is writable by its group (mode 0775)"},
               {0757, "it is writable by every user (mode 0757)"},
               {0777, "it is writable by every user (mode 0777)"},
               {01777, ""}};
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(dir.path().c_str(), c.mode), 0);
    // 0775 is reported as group-writable. 0777 is reported only as writable by every user, and the
    // sticky 01777 is not reported.
    EXPECT_EQ(fs.OpenToOthers(dir.dir()), c.told) << std::oct << c.mode;
  }
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(fs.OpenToOthers(dir.File("missing")), "");
}

TEST(FileSystemPaths, CompanionsAreHiddenBesideTheirFile) {
  // The writer lock is "." + the file's name + ".lock" in the same folder.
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
    // The folder gives the same result with or without a trailing slash; "." steps and doubled
    // separators go, while ".." and a trailing separator stay.
    EXPECT_EQ(AbsoluteAgainst("/srv/ak/", c.path), c.absolute) << c.path;
    EXPECT_EQ(AbsoluteAgainst("/srv/ak", c.path), c.absolute) << c.path;
    EXPECT_TRUE(IsAbsolutePath(c.absolute)) << c.absolute;
  }
  EXPECT_FALSE(IsAbsolutePath(""));
  // On Linux a drive-letter path is relative, and a backslash is an ordinary name character, which
  // is why FileNameOf below returns it whole.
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
  // Neither "not/yet/there" nor its two parents exist, so the space is measured on the nearest
  // existing folder.
  const std::optional<uint64_t> free_bytes = fs.FreeSpace(dir.File("not/yet/there"));
  ASSERT_TRUE(free_bytes.has_value());
  EXPECT_GT(*free_bytes, 0u);
  EXPECT_TRUE(fs.CreateDirectories(dir.File("not/yet/there")));
  EXPECT_TRUE(fs.DirectoryExists(dir.File("not/yet/there")));
  // A folder is not counted as a file.
  EXPECT_FALSE(fs.FileExists(dir.File("not/yet/there")));
}

}  // namespace
}  // namespace ardenkeep

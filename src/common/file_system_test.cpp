#include "common/file_system.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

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
  testing::TempDir dir;
  testing::WriteWholeFile(dir.File("a(20200101).ful"), "x");
  testing::WriteWholeFile(dir.File(".hidden(20200101).ful"), "x");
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

TEST(PosixFileSystemTest, FreeSpaceWalksUpToAnExistingFolder) {
  testing::TempDir dir;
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

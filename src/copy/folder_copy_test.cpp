// The folder copy on the real file system (through a wrapper that fails where a test says).
#include "copy/folder_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/native_file_system.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The names in `folder`, hidden ones included.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // directory_iterator lists dot names too, so a leftover hidden temporary would show up.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The source sits in the temporary folder; the destination is three folders down, which do not
// exist until a copy makes them.
class FolderCopyTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  NativeFileSystem native;
  fakes::FaultyFileSystem files{native};
  std::string source = dir.File("Sales(20261213).ful");
  std::filesystem::path target = dir.path() / "mirror" / "srv" / "Sales";
  std::string destination = (target / "Sales(20261213).ful").string();
};

TEST_F(FolderCopyTest, CopiesEveryByteIntoANewFolderAndLeavesNoTemporary) {
  // Two 1 MiB pieces plus 12345 bytes, so the copy ends with a partial piece.
  std::string content(2 * (1 << 20) + 12345, '\0');
  // The byte depends on its position, so a dropped or reordered piece would show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 9973);
  fakes::WriteWholeFile(source, content);
  ASSERT_EQ(CopyFileToFolder(files, source, destination), "");
  EXPECT_EQ(fakes::ReadWholeFile(destination), content);
  // Only the copy is in the new folder: no temporary beside it.
  EXPECT_THAT(Names(target), ElementsAre("Sales(20261213).ful"));
}

TEST_F(FolderCopyTest, ReplacesAnEarlierCopy) {
  fakes::WriteWholeFile(source, "new backup");
  std::filesystem::create_directories(target);
  // The earlier copy is longer than the new one, so a leftover tail would show.
  fakes::WriteWholeFile(destination, "half of an old");
  ASSERT_EQ(CopyFileToFolder(files, source, destination), "");
  EXPECT_EQ(fakes::ReadWholeFile(destination), "new backup");
}

// A failure names what failed and leaves an earlier copy as it was, with no temporary beside it.
TEST_F(FolderCopyTest, FailuresLeaveTheEarlierCopyAlone) {
  const struct {
    const char* what;
    bool source_exists;
    bool unreadable;
    bool unwritable;
    std::string error;
  } cases[] = {
      {"source missing", false, false, false, "is missing"},
      {"source unreadable", true, true, false, "could not be opened: Input/output error"},
      {"no temporary", true, false, true, "no temporary file could be made beside"},
  };
  for (const auto& c : cases) {
    // The source is removed and rewritten each time so one case's state does not reach the next.
    std::filesystem::remove(source);
    if (c.source_exists) fakes::WriteWholeFile(source, "new backup");
    std::filesystem::create_directories(target);
    fakes::WriteWholeFile(destination, "earlier copy");
    // Failing reads of the source make opening it fail.
    files.fail_reads = c.unreadable ? std::set<std::string>{source} : std::set<std::string>{};
    // Failing writes to the destination leave BeginReplace without a temporary.
    files.fail_writes = c.unwritable ? std::set<std::string>{destination} : std::set<std::string>{};
    EXPECT_THAT(CopyFileToFolder(files, source, destination), HasSubstr(c.error)) << c.what;
    EXPECT_EQ(fakes::ReadWholeFile(destination), "earlier copy") << c.what;
    // The folder still holds only the earlier copy.
    EXPECT_THAT(Names(target), ElementsAre("Sales(20261213).ful")) << c.what;
  }
}

}  // namespace
}  // namespace ardenkeep

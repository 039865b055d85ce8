#include "platform/windows/host_info.h"

#include <gtest/gtest.h>

#include "common/program_info.h"

namespace ardenkeep {
namespace {

// The resource is written by the build from the same project version that is compiled in; a
// resource that is missing, unreadable or stale shows here.
TEST(WindowsHostInfo, TheVersionResourceCarriesTheBuildsVersion) {
  EXPECT_EQ(ProgramVersionFromResource(), GetProgramVersion());
}

TEST(WindowsHostInfo, ComputerNameAndExecutableFolder) {
  const std::string name = GetComputerNameText();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(ExecutablePath().rfind(folder, 0), 0u);
  EXPECT_NE(ExecutablePath().find("windows_platform_test"), std::string::npos);
}

}  // namespace
}  // namespace ardenkeep

#include "app/install_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

TEST(InstallSwitch, AcceptsTheTraditionalFormsInAnyCase) {
  struct Case {
    const char* arg;
    std::optional<InstallAction> action;
  } cases[] = {{"INSTALL", InstallAction::kInstall},
               {"/install", InstallAction::kInstall},
               {"-Install", InstallAction::kInstall},
               {"UNINSTALL", InstallAction::kUninstall},
               {"/uninstall", InstallAction::kUninstall},
               {"run", std::nullopt},
               {"--install", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseInstallSwitch(c.arg), c.action) << c.arg;
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() { ::setenv("ARDENKEEP_UNIT_DIR", units.path().c_str(), 1); }
  ~InstallTest() override { ::unsetenv("ARDENKEEP_UNIT_DIR"); }
  std::string UnitPath() const { return units.File("fTrvBackupMain.service"); }
  testing::TempDir units;
  std::ostringstream out, err;
};

TEST_F(InstallTest, InstallWritesAUnitThatSystemdAccepts) {
  ASSERT_EQ(RunInstallCommand(InstallAction::kInstall, false, out, err), 0) << err.str();
  const std::string unit = testing::ReadWholeFile(UnitPath());
  EXPECT_NE(unit.find("Description=Tarvick Ardenkeep\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find(" run --home "), std::string::npos);
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
  EXPECT_NE(out.str().find("installed"), std::string::npos);

  if (std::system("command -v systemd-analyze >/dev/null 2>&1") == 0) {
    const std::string cmd = "systemd-analyze verify '" + UnitPath() + "' 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
    const int status = ::pclose(pipe);
    // Only complaints about this unit count; the host's other units are not ours to judge.
    EXPECT_EQ(output.find("fTrvBackupMain.service:"), std::string::npos) << output;
    EXPECT_TRUE(WIFEXITED(status)) << output;
  }
}

TEST_F(InstallTest, SilentInstallPrintsNothingAndUninstallRemovesTheUnit) {
  ASSERT_EQ(RunInstallCommand(InstallAction::kInstall, true, out, err), 0);
  EXPECT_EQ(out.str(), "");
  ASSERT_TRUE(std::filesystem::exists(UnitPath()));
  ASSERT_EQ(RunInstallCommand(InstallAction::kUninstall, true, out, err), 0);
  EXPECT_FALSE(std::filesystem::exists(UnitPath()));
  // Removing a unit that is not there is no error.
  EXPECT_EQ(RunInstallCommand(InstallAction::kUninstall, false, out, err), 0);
}

}  // namespace
}  // namespace ardenkeep

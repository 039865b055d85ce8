/*
 * Tests the INSTALL and UNINSTALL command line and the systemd unit it writes. Table-driven tests
 * check switch and argument parsing, including the start of each error message. The InstallTest
 * fixture points ARDENKEEP_UNIT_DIR at a temp folder so RunInstallCommand writes its unit there,
 * and the UnitFile test calls InstallUnit directly with systemctl off to check how unusual folder
 * names are escaped in ExecStart or refused. Where systemd-analyze is installed, VerifyComplaints
 * also runs each written unit through systemd's own checker.
 */
#include "app/install_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "platform/linux/systemd_unit.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

TEST(InstallSwitch, AcceptsTheTraditionalFormsInAnyCase) {
  struct Case {
    const char* arg;
    // nullopt marks a word that is not an install switch, such as "run", "--install" or the empty
    // string.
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

TEST(InstallArguments, SilentHomeAndHelpInAnyOrderAndNothingElse) {
  using Args = std::vector<std::string>;
  struct Case {
    InstallAction action;
    Args args;
    bool ok, help, silent;
    // This field does double duty: the expected home when the parse succeeds, otherwise a prefix
    // the error must start with, such as "--home is given" for a repeated --home.
    std::string home;  // or, not ok, the start of the error
  } cases[] = {
      {InstallAction::kInstall, {}, true, false, false, ""},
      {InstallAction::kInstall, {"silent"}, true, false, true, ""},
      {InstallAction::kInstall, {"--home", "/srv/a", "SILENT"}, true, false, true, "/srv/a"},
      {InstallAction::kInstall, {"SILENT", "--home=/srv/b"}, true, false, true, "/srv/b"},
      // The folder may itself look like an option or a switch word.
      {InstallAction::kInstall, {"--home", "SILENT"}, true, false, false, "SILENT"},
      {InstallAction::kInstall, {"--help"}, true, true, false, ""},
      {InstallAction::kInstall, {"BOGUS", "-h"}, true, true, false, ""},
      {InstallAction::kUninstall, {"SILENT", "/?"}, true, true, false, ""},
      {InstallAction::kUninstall, {"-?"}, true, true, false, ""},
      {InstallAction::kInstall, {"BOGUS"}, false, false, false, "unknown argument \"BOGUS\""},
      {InstallAction::kInstall, {"--home"}, false, false, false, "--home wants a folder"},
      {InstallAction::kInstall, {"--home="}, false, false, false, "--home wants a folder"},
      {InstallAction::kInstall,
       {"--home=a", "--home", "b"},
       false,
       false,
       false,
       "--home is given"},
      {InstallAction::kUninstall, {"--home", "/srv/a"}, false, false, false, "--home is for"},
      {InstallAction::kUninstall, {"SILENT", "SILENT", "x"}, false, false, false, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string error;
    const std::optional<InstallArguments> parsed = ParseInstallArguments(c.action, c.args, error);
    // The error is streamed so that an unexpected refusal shows its reason.
    ASSERT_EQ(parsed.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_TRUE(error.starts_with(c.home)) << error;
      continue;
    }
    EXPECT_EQ(parsed->help, c.help);
    // A help result returns before the other words are read, so silent and home are not compared
    // for it.
    if (c.help) continue;
    EXPECT_EQ(parsed->silent, c.silent);
    EXPECT_EQ(parsed->home, c.home);
  }
}

// Complaints of `systemd-analyze verify` about our unit; "" when it is not installed here.
std::string VerifyComplaints(const std::string& unit_path) {
  // command -v exits nonzero when the tool is absent; returning "" then lets the tests pass on
  // hosts without systemd.
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) return "";
  const std::string cmd = "systemd-analyze verify '" + unit_path + "' 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return "cannot run systemd-analyze";
  std::string output;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
  const int status = ::pclose(pipe);
  // A nonzero exit status alone is not treated as a complaint; only output that names this unit
  // counts.
  if (!WIFEXITED(status)) return "systemd-analyze did not exit: " + output;
  // Only complaints about this unit count; the host's other units are not ours to judge.
  return output.find("fTrvBackupMain.service") == std::string::npos ? "" : output;
}

class InstallTest : public ::testing::Test {
 protected:
  // The variable is set for each test and removed afterwards, so RunInstallCommand writes units
  // only into this fixture's temp folder.
  InstallTest() { ::setenv("ARDENKEEP_UNIT_DIR", units.path().c_str(), 1); }
  ~InstallTest() override { ::unsetenv("ARDENKEEP_UNIT_DIR"); }
  std::string UnitPath() const { return units.File("fTrvBackupMain.service"); }
  fakes::TempDir units;
  std::ostringstream out, err;
};

TEST_F(InstallTest, InstallWritesAUnitThatSystemdAccepts) {
  ASSERT_EQ(RunInstallCommand(InstallAction::kInstall, {}, out, err), 0) << err.str();
  const std::string unit = fakes::ReadWholeFile(UnitPath());
  EXPECT_NE(unit.find("Description=Tarvick Ardenkeep\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find(" run --home "), std::string::npos);
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
  EXPECT_NE(out.str().find("installed"), std::string::npos);

  // Besides the text checks above, the unit must also pass systemd's own parser.
  EXPECT_EQ(VerifyComplaints(UnitPath()), "");
}

// systemd starts the service in a folder of its own: a relative home is made absolute against
// the folder INSTALL was run in.
TEST_F(InstallTest, ARelativeHomeIsWrittenAbsolute) {
  // The relative home goes through "..", so the expected line proves the path was normalized, not
  // only prefixed with the working folder.
  fakes::TempDir work;
  std::filesystem::create_directories(work.path() / "svc");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  const int status =
      RunInstallCommand(InstallAction::kInstall, {"--home", "./svc/../svc"}, out, err);
  // The working folder is restored before the ASSERT, because a failed ASSERT returns from the
  // test and would leave later tests running in a temp folder.
  std::filesystem::current_path(before);
  ASSERT_EQ(status, 0) << err.str();
  const std::string unit = fakes::ReadWholeFile(UnitPath());
  EXPECT_NE(unit.find(" run --home \"" + work.File("svc") + "/\"\n"), std::string::npos) << unit;
}

TEST(UnitFile, HostilePathsAreEscapedAsSystemdReadsThemOrRefused) {
  fakes::TempDir root;
  const std::string r = root.path().string() + "/";
  struct Case {
    std::string program_folder;  // under root; holds the program "ardenkeep"
    std::string home;            // under root
    // In the expected lines "%" is doubled everywhere, "$" only in the arguments, and quotes and
    // backslashes in the home are escaped with a backslash.
    std::string exec_start;      // "" when refused; "<r>" stands for the root folder
  } cases[] = {
      {"plain", "plain", R"("<r>plain/ardenkeep" run --home "<r>plain/")"},
      {"two  blanks", "two  blanks", R"("<r>two  blanks/ardenkeep" run --home "<r>two  blanks/")"},
      // Specifiers are resolved everywhere, variables only in the arguments.
      {"100%h", "100%h", R"("<r>100%%h/ardenkeep" run --home "<r>100%%h/")"},
      {"cost$HOME", "cost$HOME", R"("<r>cost$HOME/ardenkeep" run --home "<r>cost$$HOME/")"},
      {"semi;colon", "semi;colon", R"("<r>semi;colon/ardenkeep" run --home "<r>semi;colon/")"},
      {"백업", "백업", R"("<r>백업/ardenkeep" run --home "<r>백업/")"},
      {"plain", "say \"hi\" \\ it's",
       R"("<r>plain/ardenkeep" run --home "<r>say \"hi\" \\ it's/")"},
      // systemd runs no program whose path holds a quote or a backslash, however escaped.
      {"it's", "it's", ""},
      {"q\"uote", "plain", ""},
      {"back\\slash", "plain", ""},
      // A line break would end ExecStart and start a directive of the path's choosing.
      {"x\nExecStartPre=/bin/touch /tmp/pwned\n", "plain", ""},
      {"plain", "x\nUser=root\n", ""},
      {"tab\there", "plain", ""},
      {"plain", "del\x7f", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program_folder + " | " + c.home);
    fakes::TempDir units;
    std::filesystem::create_directories(r + c.program_folder);
    const std::string program = r + c.program_folder + "/ardenkeep";
    // create_symlink fails when the name already exists, and several cases share the "plain"
    // folder under the same root.
    std::filesystem::remove(program);
    // A link to /bin/true gives systemd-analyze an executable that really exists at the path it
    // checks.
    std::filesystem::create_symlink("/bin/true", program);
    UnitInstall install;
    install.unit_dir = units.path().string();
    // With systemctl off, only the file is written and the host's service manager is left alone.
    install.run_systemctl = false;
    install.executable = program;
    install.home = r + c.home + "/";
    const std::string unit_path = units.File("fTrvBackupMain.service");

    std::string error;
    const bool installed = InstallUnit(install, error);
    if (c.exec_start.empty()) {
      EXPECT_FALSE(installed);
      EXPECT_NE(error.find("cannot install"), std::string::npos) << error;
      // A refused path must leave no unit file behind, not even a partial one.
      EXPECT_FALSE(std::filesystem::exists(unit_path));
      continue;
    }
    ASSERT_TRUE(installed) << error;
    std::string expected = "ExecStart=" + c.exec_start + "\n";
    // Each "<r>" is replaced with the root folder; the search restarts from the beginning after
    // every replacement.
    for (size_t at; (at = expected.find("<r>")) != std::string::npos;) expected.replace(at, 3, r);
    EXPECT_NE(fakes::ReadWholeFile(unit_path).find(expected), std::string::npos)
        << fakes::ReadWholeFile(unit_path);
    // systemd finds the program only when it reads the path back as it is.
    EXPECT_EQ(VerifyComplaints(unit_path), "");
  }
}

TEST_F(InstallTest, SilentInstallPrintsNothingAndUninstallRemovesTheUnit) {
  ASSERT_EQ(RunInstallCommand(InstallAction::kInstall, {"SILENT"}, out, err), 0);
  EXPECT_EQ(out.str(), "");
  ASSERT_TRUE(std::filesystem::exists(UnitPath()));
  ASSERT_EQ(RunInstallCommand(InstallAction::kUninstall, {"SILENT"}, out, err), 0);
  EXPECT_FALSE(std::filesystem::exists(UnitPath()));
  // Removing a unit that is not there is no error.
  EXPECT_EQ(RunInstallCommand(InstallAction::kUninstall, {}, out, err), 0);
}

}  // namespace
}  // namespace ardenkeep

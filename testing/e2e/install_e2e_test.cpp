// The real ardenkeep binary's INSTALL and UNINSTALL switches, the unit going to a folder of the
// test's own (ARDENKEEP_UNIT_DIR, so systemctl is left alone): help acts on nothing, a wrong
// command line is refused, and --home reaches the unit.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::Launch;
using e2e::RunResult;

// Runs the real ardenkeep binary's INSTALL and UNINSTALL commands and checks the unit file they
// write or remove. Each run goes through Ardenkeep, which points ARDENKEEP_UNIT_DIR at the `units`
// folder and captures stdout into `out`, so `out` always holds the most recent run's output. The
// tests compare the file at UnitPath before and after each run to show whether a command wrote,
// removed or left it alone. Three separate temporary folders keep the unit, the captured streams
// and the home folder apart.
class InstallEndToEnd : public ::testing::Test {
 protected:
  // The binary with `args`; its stdout in `out`.
  RunResult Ardenkeep(const std::vector<std::string>& args) {
    Launch launch;
    // Setting the environment variable is what sends the unit into the test's own folder.
    launch.env = {"ARDENKEEP_UNIT_DIR=" + units.path().string()};
    launch.stdout_path = work.File("stdout");
    RunResult result = e2e::RunArdenkeep(args, work.File("stderr"), launch);
    // Read only after the run ends, so earlier output is replaced.
    out = fakes::ReadWholeFile(work.File("stdout"));
    return result;
  }
  std::string UnitPath() const { return units.File("fTrvBackupMain.service"); }
  std::string Unit() const { return fakes::ReadWholeFile(UnitPath()); }

  fakes::TempDir units, work, home;
  std::string out;
};

// Help wins over everything else on the line, even an unknown word like BOGUS: the status is 0 and
// no unit file is written.
TEST_F(InstallEndToEnd, HelpPrintsWhatEachSwitchDoesAndActsOnNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"INSTALL", "--help"},
                                               {"/install", "-h"},
                                               {"INSTALL", "SILENT", "/?"},
                                               {"INSTALL", "--home", home.dir(), "--help"},
                                               {"INSTALL", "BOGUS", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult run = Ardenkeep(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(out.find("Usage: ardenkeep INSTALL [SILENT] [--home DIR]"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(UnitPath()));
  }

  // The unit must exist first, so that help for UNINSTALL can be shown to leave it byte for byte
  // unchanged.
  ASSERT_EQ(Ardenkeep({"INSTALL", "SILENT"}).status, 0);
  const std::string installed = Unit();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"UNINSTALL", "--help"}, {"-uninstall", "SILENT", "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult run = Ardenkeep(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(out.find("Usage: ardenkeep UNINSTALL [SILENT]"), std::string::npos) << out;
    EXPECT_EQ(Unit(), installed);
  }

  // The program's own help lists both switches.
  ASSERT_EQ(Ardenkeep({"--help"}).status, 0);
  EXPECT_NE(out.find("INSTALL [SILENT] [--home DIR]"), std::string::npos) << out;
  EXPECT_NE(out.find("UNINSTALL [SILENT]"), std::string::npos) << out;
}

// Every case exits with kExitUsage and names the problem on stderr.
TEST_F(InstallEndToEnd, AWrongCommandLineIsRefusedWithExitTwoAndChangesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"INSTALL", "BOGUS"}, "ardenkeep: INSTALL: unknown argument \"BOGUS\""},
      {{"INSTALL", "SILENT", "--silent"}, "unknown argument \"--silent\""},
      {{"INSTALL", "--home"}, "--home wants a folder"},
      {{"INSTALL", "--home="}, "--home wants a folder"},
      {{"INSTALL", "--home", home.dir(), "--home", home.dir()}, "--home is given twice"},
      {{"INSTALL", "--home", home.File("missing")}, "is not a folder"},
      {{"UNINSTALL", "--home", home.dir()}, "--home is for INSTALL only"},
      {{"UNINSTALL", "now"}, "ardenkeep: UNINSTALL: unknown argument \"now\""},
  };
  ASSERT_EQ(Ardenkeep({"INSTALL", "SILENT"}).status, 0);
  const std::string installed = Unit();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Removing the unit first means any write by a refused INSTALL would show up as an existing
    // file.
    if (c.args[0] == "INSTALL") fs::remove(UnitPath());
    const RunResult run = Ardenkeep(c.args);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    if (c.args[0] == "INSTALL") {
      EXPECT_FALSE(fs::exists(UnitPath()));
      // Reinstalling restores the unit, so that later UNINSTALL cases have an installed unit to
      // compare against.
      ASSERT_EQ(Ardenkeep({"INSTALL", "SILENT"}).status, 0);
    } else {
      EXPECT_EQ(Unit(), installed);
    }
  }
}

TEST_F(InstallEndToEnd, HomeReachesTheUnitAndUninstallSaysWhenThereWasNothing) {
  // The space in the folder name checks that the unit quotes the path.
  const fs::path with_blank = home.path() / "ardenkeep home";
  fs::create_directories(with_blank);
  RunResult run = Ardenkeep({"INSTALL", "--home", with_blank.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(out.find("Service fTrvBackupMain installed"), std::string::npos) << out;
  // A folder given as a separate argument reaches the unit quoted and ending in a slash.
  EXPECT_NE(Unit().find(" run --home \"" + with_blank.string() + "/\"\n"), std::string::npos)
      << Unit();

  // The other forms of the option, SILENT on either side.
  fs::remove(UnitPath());
  // The `--home=` form, a slash before INSTALL and a lower-case `silent` after it are all
  // accepted, and SILENT suppresses all stdout.
  run = Ardenkeep({"/INSTALL", "--home=" + home.dir(), "silent"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(out, "");
  EXPECT_NE(Unit().find(" run --home \"" + home.dir() + "\"\n"), std::string::npos) << Unit();

  run = Ardenkeep({"UNINSTALL"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(out.find("Service fTrvBackupMain removed"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(UnitPath()));
  // A second UNINSTALL finds nothing to remove, but still exits with 0 and says so in one line.
  run = Ardenkeep({"UNINSTALL"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(out, "Service fTrvBackupMain is not installed; nothing to remove\n");
}

}  // namespace
}  // namespace ardenkeep

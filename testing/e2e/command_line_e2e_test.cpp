// The command line as an administrator meets it, through the real binary: a relative home
// folder, settings that could never work, values too long for the settings file, a password on
// the command line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/fakes/temp_dir.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::Launch;
using e2e::RunArdenkeep;
using e2e::RunResult;
using standin::StandinProcess;

// Extends the shared harness with a second temporary folder, outside, for the files fed to and
// captured from the binary, so they stay apart from the home folder whose contents the tests
// check.
class CommandLineEndToEnd : public EndToEnd {
 protected:
  // Every run sends stderr to the same file in outside, and launch defaults to no options. Tests
  // that need a working folder, stdin or stdout set them in launch.
  RunResult Command(const std::vector<std::string>& args, const Launch& launch = {}) {
    return RunArdenkeep(args, outside.File("stderr.txt"), launch);
  }
  // `config --home <home> set <key> -` with `input` on stdin.
  RunResult SetFromStdin(const std::string& key, const std::string& input) {
    // The value goes into a file first, line ending included, and that file becomes the binary's
    // stdin. The trailing "-" in the arguments makes config set read the value from stdin.
    fakes::WriteWholeFile(outside.File("stdin.txt"), input);
    Launch launch;
    launch.stdin_path = outside.File("stdin.txt");
    return Command({"config", "--home", home.dir(), "set", key, "-"}, launch);
  }

  // Holds stdin.txt, stdout.txt and stderr.txt apart from home.
  fakes::TempDir outside;
};

// SQL Server takes a relative backup path in its own folder: every path it is sent must be
// absolute, whatever the home folder was given as.
TEST_F(CommandLineEndToEnd, ARelativeHomeFolderGivesTheServerAbsolutePaths) {
  StandinProcess sql;
  Configure(sql.port(), {});
  Launch launch;
  launch.cwd = home.dir();
  const RunResult run =
      Command({"run", "--home", ".", "--once", "--now", "2024-03-15 17:30"}, launch);
  ASSERT_EQ(run.status, kExitDone) << run.err;
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{"StockHollow(20240315).ful"});
}

TEST_F(CommandLineEndToEnd, AStoredRelativeBackupFolderIsTakenInTheHomeFolderAndSaidSo) {
  StandinProcess sql;
  // Configure writes the settings file directly, which is the only way a relative BKPath gets
  // stored here.
  Configure(sql.port(), {{"BKPath", "daily"}});  // stored by hand: config set refuses it
  const RunResult run = Run("2024-03-15 17:30");
  ASSERT_EQ(run.status, kExitDone) << run.err;
  // The resolved path is home.dir() followed directly by "daily", so home.dir() must end with a
  // separator for the file to be found below.
  EXPECT_NE(run.err.find("ardenkeep: setting BKPath = \"daily\" is not an absolute path, so it "
                         "is taken in the home folder: " +
                         home.dir() + "daily\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(home.File("daily/StockHollow(20240315).ful")));

  // The same value entered through config set is refused with the usage status.
  const RunResult refused = ConfigSet("BKPath", "daily");
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_NE(refused.err.find("ardenkeep: refused: BKPath = \"daily\" is not an absolute path"),
            std::string::npos)
      << refused.err;
}

// The options reach the driver: FreeTDS asked to require encryption cannot log in to the
// stand-in, which offers none, and connects once they allow it.
TEST_F(CommandLineEndToEnd, OdbcOptionsGoToTheDriver) {
  StandinProcess sql;
  Configure(sql.port(), {});
  ASSERT_EQ(ConfigSet("OdbcOptions", "Encryption=require").status, 0);
  const RunResult required = Run("2024-03-15 17:30");
  EXPECT_EQ(required.status, kExitJobsNotReached) << required.err;
  EXPECT_FALSE(fs::exists(home.File("backup/StockHollow(20240315).ful")));

  ASSERT_EQ(ConfigSet("OdbcOptions", "Encryption=off").status, 0);
  const RunResult allowed = Run("2024-03-15 17:30");
  EXPECT_EQ(allowed.status, kExitDone) << allowed.err;
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{"StockHollow(20240315).ful"});
}

TEST_F(CommandLineEndToEnd, SettingsThatCanNeverWorkAreRefusedAndNothingIsStored) {
  // Each case pairs a key and an impossible value with the reason expected after the quoted value.
  // For example, 70000 is above the largest port, 65535, and 2147484 is one second over the
  // 2147483 limit.
  const struct {
    const char* key;
    const char* value;
    const char* problem;
  } cases[] = {
      {"MonitorPort", "abc", "is not a port"},
      {"MonitorPort", "70000", "is not a port"},
      {"VendorHost", "http://mon.example:8080/", "is not a host"},
      {"Name", "sql01;Encrypt=yes", "is not a server name"},
      {"Companion", "yes", "is neither 0 nor 1"},
      {"CompanionPublicKey", "not-base64", "is not the base64 text of a 32-byte Ed25519"},
      {"BackupDB3", "master", "is a system database"},
      {"TimerInt", "2147484", "is over 2147483 seconds"},
      {"DBPath", "data", "is not an absolute path"},
      {"OdbcOptions", "Server=elsewhere", "sets Server, which the service sets itself"},
      {"FullTime", "1:00", "is not hh:mm, so it runs from 20:00 (compared as text)"},
  };
  for (const auto& c : cases) {
    const RunResult set = ConfigSet(c.key, c.value);
    EXPECT_EQ(set.status, kExitUsage) << c.key << " " << c.value;
    const std::string expected =
        std::string("ardenkeep: refused: ") + c.key + " = \"" + c.value + "\" " + c.problem;
    // rfind(expected, 0) == 0 only checks that the message starts with expected, so reasons with
    // more text after them still match.
    EXPECT_EQ(set.err.rfind(expected, 0), 0u) << set.err;
    // Name, BackupDB3, DBPath and OdbcOptions are looked up in the DBServer section, the rest in
    // Ardenkeep. Finding nothing there shows that a refusal stores nothing.
    EXPECT_FALSE(settings
                     .Read(c.key == std::string("Name") || c.key == std::string("BackupDB3") ||
                                   c.key == std::string("DBPath") ||
                                   c.key == std::string("OdbcOptions")
                               ? "DBServer"
                               : "Ardenkeep",
                           c.key)
                     .has_value())
        << c.key;
  }
}

TEST_F(CommandLineEndToEnd, HomeAfterTheConfigSubcommandAndAMissingHome) {
  // Stores a known value so the captured stdout can be searched for it.
  ASSERT_EQ(ConfigSet("ID", "backup_operator").status, 0);
  Launch to_file;
  to_file.stdout_path = outside.File("stdout.txt");
  // --home placed after show or get, rather than directly after config, must still be honoured.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"config", "show", "--home", home.dir()},
        std::vector<std::string>{"config", "get", "--home", home.dir(), "ID"}}) {
    const RunResult shown = Command(args, to_file);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(fakes::ReadWholeFile(outside.File("stdout.txt")).find("backup_operator"),
              std::string::npos)
        << args[1];
  }

  const std::string missing = home.File("no-such-folder");
  // Every subcommand, whether --home comes before or after its own word, must fail with exactly
  // one line on stderr and nothing on stdout.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"config", "--home", missing, "show"},
        std::vector<std::string>{"config", "get", "--home", missing, "ID"},
        std::vector<std::string>{"status", "--home", missing},
        std::vector<std::string>{"plan", "--home", missing},
        std::vector<std::string>{"run", "--home", missing, "--once"}}) {
    const RunResult run = Command(args, to_file);
    EXPECT_EQ(run.status, kExitUsage) << args[0];
    EXPECT_EQ(run.err, "ardenkeep: --home " + missing + ": no such folder\n") << args[0];
    EXPECT_EQ(fakes::ReadWholeFile(outside.File("stdout.txt")), "") << args[0];
  }
  // A missing home folder is reported, never created.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(CommandLineEndToEnd, AnEmptyNowIsAnError) {
  // An empty --now is refused like any badly formed time, for both run and status.
  for (const char* command : {"run", "status"}) {
    const RunResult run = Command({command, "--home", home.dir(), "--now", ""});
    EXPECT_EQ(run.status, kExitUsage) << command;
    EXPECT_EQ(run.err, "ardenkeep: --now wants \"yyyy-mm-dd hh:mm\", got \"\"\n") << command;
  }
}

TEST_F(CommandLineEndToEnd, AValueLongerThan4KiBIsRefusedFromStdinAndTheCommandLine) {
  // A file piped in by mistake: read no further than the limit, so it ends at once.
  const RunResult piped = SetFromStdin("BKPath", std::string(20 << 20, 'x') + "\n");
  EXPECT_EQ(piped.status, kExitUsage);
  EXPECT_EQ(piped.err, "ardenkeep: refused: the value of BKPath is longer than 4096 bytes\n");
  // 4097 bytes is one over the limit, here given as a command-line argument instead of on stdin.
  const RunResult typed = ConfigSet("VendorHost", std::string(4097, 'a'));
  EXPECT_EQ(typed.status, kExitUsage);
  EXPECT_EQ(typed.err, "ardenkeep: refused: the value of VendorHost is longer than 4096 bytes\n");
  EXPECT_FALSE(settings.Read("Ardenkeep", "BKPath").has_value());
  EXPECT_FALSE(settings.Read("Ardenkeep", "VendorHost").has_value());

  // "/" plus 4095 'x' is exactly 4096 bytes and absolute, so it is accepted. The stored size of
  // 4096 shows the newline was dropped.
  ASSERT_EQ(SetFromStdin("BKPath", "/" + std::string(4095, 'x') + "\n").status, 0);
  EXPECT_EQ(settings.Read("Ardenkeep", "BKPath").value_or("").size(), 4096u);
}

TEST_F(CommandLineEndToEnd, APasswordOnTheCommandLineIsStoredWithAWarning) {
  const RunResult typed = ConfigSet("Password", "s3cret");
  ASSERT_EQ(typed.status, 0) << typed.err;
  // The value is still stored, and this warning is the whole of stderr.
  EXPECT_EQ(typed.err,
            "ardenkeep: warning: a Password on the command line is visible to other users of "
            "this machine and stays in the shell's history; \"ardenkeep config set Password -\" "
            "reads it from stdin\n");
  EXPECT_EQ(settings.Read("DBServer", "Password").value_or(""), "s3cret");

  // A CRLF ending is dropped whole, while the multibyte UTF-8 characters before it are kept byte
  // for byte.
  const RunResult piped = SetFromStdin("Password", "n3w-비밀\r\n");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(settings.Read("DBServer", "Password").value_or(""), "n3w-비밀");

  // Code page 949 bytes of "비밀" are no UTF-8: refused, saying what stdin is read as.
  const RunResult cp949 = SetFromStdin("Password", "n3w-\xba\xf1\xb9\xd0\n");
  EXPECT_EQ(cp949.status, kExitUsage);
  EXPECT_EQ(cp949.err,
            "ardenkeep: refused: the value of Password read from stdin is not UTF-8, the encoding "
            "stdin is read in\n");
  // The refused value leaves the previously stored password in place.
  EXPECT_EQ(settings.Read("DBServer", "Password").value_or(""), "n3w-비밀");
}

// Typed at a terminal, a password is not shown: the terminal's echo is off while it is read, and
// on again after.
TEST_F(CommandLineEndToEnd, APasswordTypedAtATerminalIsNotShown) {
  // Opens a pseudo-terminal master. The child gets the matching slave, named by ptsname, as stdin,
  // so the binary sees a terminal while the test watches its flags from the master side.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  Launch launch;
  launch.stdin_path = ::ptsname(terminal);
  launch.stdout_path = outside.File("stdout.txt");
  e2e::ArdenkeepProcess set({"config", "--home", home.dir(), "set", "Password", "-"},
                            outside.File("stderr.txt"), launch);
  // This lambda's termios is also named settings and hides the fixture member inside it. echo_on
  // is false when tcgetattr fails, not only when ECHO is clear.
  const auto echo_on = [&] {
    termios settings{};
    return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  };
  // Typing before echo is off could show the secret, so the test waits for the binary to turn echo
  // off before writing.
  ASSERT_TRUE(e2e::WaitUntil([&] { return !echo_on(); }, std::chrono::seconds(20)))
      << "the echo was never switched off";
  // 13 is the length of "typed-secret\n", newline included.
  ASSERT_EQ(::write(terminal, "typed-secret\n", 13), 13);
  const RunResult result = set.Wait(std::chrono::seconds(20));
  EXPECT_EQ(result.status, 0) << result.err;
  // The binary has exited by now, so echo must already be back on.
  EXPECT_TRUE(echo_on());
  char shown[256] = {};
  // Non-blocking mode makes the read return at once when nothing was echoed, instead of waiting
  // for output that never comes.
  const int flags = ::fcntl(terminal, F_GETFL);
  ::fcntl(terminal, F_SETFL, flags | O_NONBLOCK);
  const ssize_t n = ::read(terminal, shown, sizeof shown - 1);
  // A failed or empty read gives n <= 0, which is taken as nothing shown.
  EXPECT_EQ(std::string(shown, n > 0 ? n : 0).find("typed-secret"), std::string::npos);
  ::close(terminal);
  // The password typed at the terminal is stored without its newline.
  EXPECT_EQ(settings.Read("DBServer", "Password").value_or(""), "typed-secret");
}

}  // namespace
}  // namespace ardenkeep

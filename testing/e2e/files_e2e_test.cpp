// The real ardenkeep binary and the files of its home folder: a settings file it cannot read,
// two instances on one folder, many `config set` at once, leftovers of a killed rewrite.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/exit_status.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::ArdenkeepProcess;
using e2e::ClosedPort;
using e2e::EndToEnd;
using e2e::Launch;
using e2e::RunArdenkeep;
using e2e::RunResult;
using fakes::ReadWholeFile;
using fakes::WriteWholeFile;

class FilesEndToEnd : public EndToEnd {
 protected:
  std::string SettingsPath() const { return home.File("Ardenkeep.ini"); }
  std::string Stderr() const { return home.File("stderr.txt"); }

  // `prefix` runs the binary (empty: directly).
  RunResult Ardenkeep(const std::vector<std::string>& prefix,
                      const std::vector<std::string>& args) {
    Launch launch;
    launch.prefix = prefix;
    return RunArdenkeep(args, Stderr(), launch);
  }

  // The start and every `config` form refuse with the one line, and nothing is written.
  void ExpectRefusedWith(const std::vector<std::string>& prefix, const std::string& reason) {
    const std::string line = "cannot read settings file " + SettingsPath() + ": " + reason;
    const RunResult run =
        Ardenkeep(prefix, {"run", "--home", home.dir(), "--once", "--now", "2024-03-15 09:00"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Service failed on start: " + line + "\n");

    const RunResult set =
        Ardenkeep(prefix, {"config", "--home", home.dir(), "set", "BKPath", "/x"});
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.err, "ardenkeep: " + line + "\n");

    const RunResult show = Ardenkeep(prefix, {"config", "--home", home.dir(), "show"});
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.err, "ardenkeep: " + line + "\n");
    EXPECT_FALSE(fs::exists(home.File("Ardenkeep.Log")));
  }
};

TEST_F(FilesEndToEnd, AFolderInTheSettingsFilePlaceFailsTheStartAndConfig) {
  fs::create_directory(SettingsPath());
  WriteWholeFile(home.File("Ardenkeep.ini/keep"), "mine");
  ExpectRefusedWith({}, "it is a directory, not a regular file");
  EXPECT_TRUE(fs::is_directory(SettingsPath()));
  EXPECT_EQ(ReadWholeFile(home.File("Ardenkeep.ini/keep")), "mine");
}

TEST_F(FilesEndToEnd, ASettingsFileWithoutReadPermissionIsNeverReplaced) {
  // Root reads through a mode of 000; without its capability to override file permissions it
  // is an administrator like any other.
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    if (std::system("setpriv --help >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "running as root and setpriv is missing: root reads a file of mode 000";
    prefix = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
  }
  const int port = ClosedPort();
  Configure(port, {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
  const std::string before = ReadWholeFile(SettingsPath());
  struct stat st_before {};
  ASSERT_EQ(::stat(SettingsPath().c_str(), &st_before), 0);
  ASSERT_EQ(::chmod(SettingsPath().c_str(), 0), 0);

  ExpectRefusedWith(prefix, "Permission denied");

  struct stat st_after {};
  ASSERT_EQ(::stat(SettingsPath().c_str(), &st_after), 0);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);  // not renamed over
  EXPECT_EQ(st_after.st_mode & 07777, 0u);
  ::chmod(SettingsPath().c_str(), 0600);
  EXPECT_EQ(ReadWholeFile(SettingsPath()), before);
}

TEST_F(FilesEndToEnd, ASecondRunBesideARunningServiceFailsAtOnceNamingIt) {
  const int port = ClosedPort();
  Configure(port, {{"BKPath", home.File("backup")},
                   {"VendorHost", "127.0.0.1"},
                   {"FallbackHost", "127.0.0.1"},
                   {"MonitorPort", std::to_string(port)}});
  ArdenkeepProcess first({"run", "--home", home.dir()}, home.File("first.txt"));
  ASSERT_TRUE(first.started());
  const std::string pid_line = std::to_string(first.pid()) + "\n";
  // The first instance writes its id once it holds the lock; no clock of ours to wait on here.
  for (int i = 0; i < 3000 && ReadWholeFile(home.File("Ardenkeep.lock")) != pid_line; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadWholeFile(home.File("Ardenkeep.lock")), pid_line);

  const RunResult second = Run("2024-03-15 09:00");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "Service failed on start: another ardenkeep is running on this home "
            "folder (process " +
                std::to_string(first.pid()) + " holds " + home.File("Ardenkeep.lock") + ")\n");

  first.Signal(SIGTERM);
  const RunResult stopped = first.Wait();
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  // Its lock died with it: the next run goes ahead.
  EXPECT_EQ(Run("2024-03-15 09:00").status, kExitJobsNotReached);
}

TEST_F(FilesEndToEnd, ConcurrentConfigSetsLoseNothing) {
  const std::vector<std::string> keys = {"Name",       "ID",          "Password",   "BackupDB1",
                                         "BackupDB2",  "BackupDB3",   "BackupDB4",  "BackupDB5",
                                         "BackupDB6",  "DBPath",      "OdbcDriver", "BKPath",
                                         "VendorHost", "FallbackHost"};
  // Every key twice, all at once: a lost update shows as a key that is not there. Folders are
  // absolute, as config set wants them.
  const auto value_of = [](const std::string& key) {
    return (key.ends_with("Path") ? "/v-" : "v-") + key;
  };
  std::vector<std::unique_ptr<ArdenkeepProcess>> running;
  for (int round = 0; round < 2; ++round) {
    for (const auto& key : keys) {
      running.push_back(std::make_unique<ArdenkeepProcess>(
          std::vector<std::string>{"config", "--home", home.dir(), "set", key, value_of(key)},
          home.File("err-" + key + std::to_string(round))));
    }
  }
  for (auto& process : running) {
    const RunResult r = process->Wait();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  for (const auto& key : keys) {
    const std::string section = (key == "BKPath" || key == "VendorHost" || key == "FallbackHost")
                                    ? "Ardenkeep"
                                    : "DBServer";
    EXPECT_EQ(settings.Read(section, key).value_or("(lost)"), value_of(key)) << key;
  }
}

TEST_F(FilesEndToEnd, ARewriteRemovesTheTemporariesAKilledRewriteLeft) {
  // What a rewrite killed between writing and renaming leaves: a copy holding the password.
  const std::string stale = home.File(".Ardenkeep.ini.tmp-Ab12Cd");
  const std::string other_target = home.File(".Ardenkeep.Log.tmp-Ab12Cd");
  WriteWholeFile(stale, "[DBServer]\r\nscrambled password\r\n");
  WriteWholeFile(other_target, "[Ardenkeep Log]\r\n");
  const RunResult set =
      RunArdenkeep({"config", "--home", home.dir(), "set", "BKPath", "/srv/backup"}, Stderr());
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other_target));  // another file's, not this rewrite's to judge
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_EQ(e.path().filename().string().find(".Ardenkeep.ini.tmp-"), std::string::npos);
}

}  // namespace
}  // namespace ardenkeep

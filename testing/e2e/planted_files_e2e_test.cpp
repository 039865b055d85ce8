// The real ardenkeep binary in a home folder where someone planted entries under the names of its
// files: symbolic links to a file elsewhere, links that lead nowhere, FIFOs, /dev/zero. The
// service runs as root, so none may send a read or a write elsewhere or hold the service; where
// the file is not essential the tick's backups are taken all the same.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::ArdenkeepProcess;
using e2e::EndToEnd;
using e2e::RunResult;
using fakes::ReadWholeFile;
using fakes::WriteWholeFile;
using standin::StandinProcess;

// Far longer than a tick against the stand-in takes; a run still going then is hanging.
constexpr std::chrono::seconds kHangLimit{60};

const char* const kTwoDatabases = R"(
[database StockHollow]
tables = T0101
[database Sales]
)";

enum class Plant { kLinkToVictim, kDanglingLink, kFifo, kLinkToDevZero };

class PlantedFiles : public EndToEnd {
 protected:
  std::string At(const std::string& name) const { return home.File(name); }

  // In place of what is there (the settings lock the harness's writes left, say).
  void PlantAt(const std::string& path, Plant plant) {
    fs::remove(path);
    switch (plant) {
      case Plant::kLinkToVictim:
        fs::create_symlink(victim, path);
        break;
      case Plant::kDanglingLink:
        fs::create_symlink(nowhere, path);
        break;
      case Plant::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        break;
      case Plant::kLinkToDevZero:
        fs::create_symlink("/dev/zero", path);
        break;
    }
  }

  // Daily full backups of two databases into backup/.
  void ConfigureTwoDatabases(int sql_port) {
    Configure(sql_port, {{"BKPath", At("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
    settings.Write("DBServer", "BackupDB2", "Sales");
  }

  // `args` bounded by kHangLimit: a run that hangs is killed and shows as killed.
  RunResult Bounded(const std::vector<std::string>& args, const std::string& stdout_path = "") {
    e2e::Launch launch;
    launch.stdout_path = stdout_path;
    ArdenkeepProcess process(args, At("stderr.txt"), launch);
    return process.Wait(kHangLimit);
  }
  RunResult RunOnce() {
    return Bounded({"run", "--home", home.dir(), "--once", "--now", "2024-03-15 09:00"});
  }

  void ExpectBothBackupsTaken(const RunResult& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BackupFiles(),
              (std::vector<std::string>{"Sales(20240315).ful", "StockHollow(20240315).ful"}))
        << run.err;
  }
  void ExpectNothingReachedElsewhere() {
    EXPECT_EQ(ReadWholeFile(victim), "important data");
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  }

  void SetUp() override { WriteWholeFile(victim, "important data"); }

  fakes::TempDir elsewhere;
  const std::string victim = elsewhere.File("root-only");
  const std::string nowhere = elsewhere.File("created-through-a-link");
};

struct PlantedCase {
  const char* name;  // in the home folder
  Plant plant;
  // The line the run gives, with "H/" for the home folder; empty when the tick has no reason to
  // touch the file.
  const char* line;
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
  *out << c.name << " (" << static_cast<int>(c.plant) << ")";
}

class PlantedBesideTheBackups : public PlantedFiles,
                                public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedBesideTheBackups, IsRefusedWithOneLineAndTheBackupsAreTaken) {
  const PlantedCase& c = GetParam();
  StandinProcess sql(kTwoDatabases);
  ConfigureTwoDatabases(sql.port());
  PlantAt(At(c.name), c.plant);

  const RunResult run = RunOnce();

  ExpectBothBackupsTaken(run);
  std::string line = c.line;
  for (size_t at; (at = line.find("H/")) != std::string::npos;) line.replace(at, 2, home.dir());
  if (!line.empty()) {
    EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line << "\n" << run.err;
  }
  EXPECT_TRUE(fs::is_symlink(At(c.name)) || fs::is_fifo(At(c.name))) << "left as it was";
  ExpectNothingReachedElsewhere();
}

constexpr const char* kNotTrimmed = "ardenkeep: the log file was not trimmed: ";
const std::string kLogLink = std::string(kNotTrimmed) +
                             "cannot read log file H/Ardenkeep.Log: it is a symbolic link, "
                             "not a regular file";

INSTANTIATE_TEST_SUITE_P(
    HomeFolder, PlantedBesideTheBackups,
    ::testing::Values(
        // A root-only file must not be copied into the log by the daily trim.
        PlantedCase{"Ardenkeep.Log", Plant::kLinkToVictim, kLogLink.c_str()},
        PlantedCase{"Ardenkeep.Log", Plant::kLinkToDevZero, kLogLink.c_str()},
        PlantedCase{"Ardenkeep.Log", Plant::kFifo,
                    "ardenkeep: the log file was not trimmed: cannot read log file "
                    "H/Ardenkeep.Log: it is a FIFO, not a regular file"},
        PlantedCase{".Ardenkeep.Log.lock", Plant::kDanglingLink,
                    "ardenkeep: the log file was not trimmed: Cannot write the log file "
                    "H/Ardenkeep.Log: H/.Ardenkeep.Log.lock is a symbolic link, not a regular "
                    "file"},
        PlantedCase{".Ardenkeep.status.lock", Plant::kDanglingLink,
                    "ardenkeep: the status file H/Ardenkeep.status was not written: "
                    "H/.Ardenkeep.status.lock is a symbolic link, not a regular file"},
        PlantedCase{".Ardenkeep.ini.lock", Plant::kDanglingLink, ""}));

// `config set` takes the settings lock the tick above had no reason to take.
TEST_F(PlantedFiles, ALinkAtTheSettingsLockCreatesNothingAndConfigSetSaysWhy) {
  Configure(e2e::ClosedPort(), {});
  PlantAt(At(".Ardenkeep.ini.lock"), Plant::kDanglingLink);
  const std::string before = ReadWholeFile(At("Ardenkeep.ini"));

  const RunResult set = Bounded({"config", "--home", home.dir(), "set", "BKPath", "/srv/b"});

  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.err, "ardenkeep: cannot write " + At("Ardenkeep.ini") + ": " +
                         At(".Ardenkeep.ini.lock") + " is a symbolic link, not a regular file\n");
  EXPECT_EQ(ReadWholeFile(At("Ardenkeep.ini")), before);
  ExpectNothingReachedElsewhere();
}

// With SQL Server down every event goes to the log file: none may go through the link either.
TEST_F(PlantedFiles, ALinkAtTheLogFileCopiesNothingWhileSqlServerIsDown) {
  Configure(e2e::ClosedPort(), {{"BKPath", At("backup")}, {"FullType", "3"}});
  PlantAt(At("Ardenkeep.Log"), Plant::kLinkToVictim);

  const RunResult run = RunOnce();

  // The events have nowhere else to go: the start fails as with any log file it cannot write.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Service failed on start: cannot read log file " + At("Ardenkeep.Log") +
                         ": it is a symbolic link, not a regular file\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_symlink(At("Ardenkeep.Log")));
  for (const auto& entry : fs::directory_iterator(home.path())) {
    if (!fs::is_regular_file(fs::symlink_status(entry.path()))) continue;
    EXPECT_EQ(ReadWholeFile(entry.path().string()).find("important data"), std::string::npos)
        << entry.path();
  }
  ExpectNothingReachedElsewhere();
}

TEST_F(PlantedFiles, AFifoAsTheStatusFileHoldsNeitherStatusNorTheTick) {
  StandinProcess sql(kTwoDatabases);
  ConfigureTwoDatabases(sql.port());
  PlantAt(At("Ardenkeep.status"), Plant::kFifo);

  const RunResult status =
      Bounded({"status", "--home", home.dir(), "--now", "2024-03-15 09:30"}, At("status-out.txt"));
  EXPECT_NE(status.signal, SIGKILL);
  const std::string said = ReadWholeFile(At("status-out.txt")) + status.err;
  EXPECT_NE(said.find("cannot read status file " + At("Ardenkeep.status") +
                      ": it is a FIFO, not a regular file"),
            std::string::npos)
      << said;

  // The tick's record replaces the FIFO by a rename: nothing is opened through it.
  ExpectBothBackupsTaken(RunOnce());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(At("Ardenkeep.status"))));
}

// The instance lock and the settings are what the service cannot run without: it does not
// start, says why in one line, and writes nowhere.
TEST_F(PlantedFiles, ALinkAtTheInstanceLockFailsTheStartAndOverwritesNothing) {
  StandinProcess sql(kTwoDatabases);
  ConfigureTwoDatabases(sql.port());
  for (const Plant plant : {Plant::kLinkToVictim, Plant::kDanglingLink}) {
    PlantAt(At("Ardenkeep.lock"), plant);

    const RunResult run = RunOnce();

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Service failed on start: cannot lock " + At("Ardenkeep.lock") +
                           ": it is a symbolic link, not a regular file\n");
    ExpectNothingReachedElsewhere();
    EXPECT_FALSE(fs::exists(At("backup")));
    fs::remove(At("Ardenkeep.lock"));
  }
}

TEST_F(PlantedFiles, AFifoOrDevZeroAsTheSettingsFileFailsTheStartAtOnce) {
  const struct {
    Plant plant;
    const char* what;
  } cases[] = {{Plant::kFifo, "a FIFO"}, {Plant::kLinkToDevZero, "a symbolic link"}};
  for (const auto& c : cases) {
    PlantAt(At("Ardenkeep.ini"), c.plant);
    const std::string line = "cannot read settings file " + At("Ardenkeep.ini") + ": it is " +
                             c.what + ", not a regular file\n";

    const RunResult run = RunOnce();
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err, "Service failed on start: " + line);
    const RunResult show = Bounded({"config", "--home", home.dir(), "show"});
    EXPECT_EQ(show.status, 1) << c.what;
    EXPECT_EQ(show.err, "ardenkeep: " + line);
    fs::remove(At("Ardenkeep.ini"));
  }
}

// An administrator's link to settings kept elsewhere is refused, never replaced by a file that
// would silently part from its target.
TEST_F(PlantedFiles, ASymlinkedSettingsFileIsRefusedNotReplaced) {
  Configure(e2e::ClosedPort(), {{"BKPath", At("backup")}});
  const std::string target = elsewhere.File("Ardenkeep.ini");
  fs::rename(At("Ardenkeep.ini"), target);
  fs::create_symlink(target, At("Ardenkeep.ini"));
  const std::string before = ReadWholeFile(target);

  const RunResult set = Bounded({"config", "--home", home.dir(), "set", "BKPath", "/srv/b"});

  EXPECT_EQ(set.status, 1);
  const std::string line = "cannot read settings file " + At("Ardenkeep.ini") +
                           ": it is a symbolic link, not a regular file\n";
  EXPECT_EQ(set.err, "ardenkeep: " + line);
  EXPECT_TRUE(fs::is_symlink(At("Ardenkeep.ini")));
  EXPECT_EQ(ReadWholeFile(target), before);
  const RunResult run = RunOnce();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Service failed on start: " + line);
}

// The server would follow a link named like the day's backup and write the backup wherever it
// points. That database's backup fails, loudly; the other's is taken.
TEST_F(PlantedFiles, ALinkNamedLikeTheDaysBackupIsRefusedAndTheOtherBackupTaken) {
  StandinProcess sql(kTwoDatabases);
  ConfigureTwoDatabases(sql.port());
  fs::create_directories(At("backup"));
  const std::string planted = At("backup") + "/Sales(20240315).ful";
  PlantAt(planted, Plant::kDanglingLink);

  const RunResult run = RunOnce();

  EXPECT_EQ(run.status, 4) << run.err;
  ExpectNothingReachedElsewhere();
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_TRUE(fs::is_regular_file(At("backup/StockHollow(20240315).ful")));
  EXPECT_NE(run.err.find("ardenkeep: [Sales] Full Backup Fail!!! (" + planted +
                         " is a symbolic link, not a regular file: no backup is written "
                         "through it)\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C003 = 'Sales' and "
                            "C004 = 'Full Backup Fail!!!'"),
            "1");
}

TEST_F(PlantedFiles, AHomeFolderOthersCanWriteFailsTheStart) {
  StandinProcess sql(kTwoDatabases);
  ConfigureTwoDatabases(sql.port());
  ASSERT_EQ(::chmod(home.path().c_str(), 0777), 0);

  const RunResult open = RunOnce();

  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.err, "Service failed on start: the home folder " + home.dir() +
                          " is open to other users: it is writable by every user (mode 0777); "
                          "it must be writable by root (or the service's user) only\n");
  EXPECT_FALSE(fs::exists(At("Ardenkeep.lock")));

  // The sticky bit keeps every user's entries his own, as in /tmp.
  ASSERT_EQ(::chmod(home.path().c_str(), 01777), 0);
  ExpectBothBackupsTaken(RunOnce());
  ::chmod(home.path().c_str(), 0700);
}

TEST_F(PlantedFiles, WhatTheServiceCreatesHasItsModeWhateverTheUmask) {
  StandinProcess sql(kTwoDatabases);
  ConfigureTwoDatabases(sql.port());
  const mode_t old_umask = ::umask(0);  // the binary inherits it
  const RunResult run = RunOnce();
  ::umask(old_umask);
  ExpectBothBackupsTaken(run);

  const auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<unsigned>(st.st_mode & 07777);
  };
  EXPECT_EQ(mode(At("backup")), 0750u);
  EXPECT_EQ(mode(At("Ardenkeep.ini")), 0600u);
  for (const char* name : {"Ardenkeep.Log", "Ardenkeep.status", "Ardenkeep.lock",
                           ".Ardenkeep.Log.lock", ".Ardenkeep.status.lock"})
    EXPECT_EQ(mode(At(name)), 0640u) << name;
}

}  // namespace
}  // namespace ardenkeep

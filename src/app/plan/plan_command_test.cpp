/*
 * Tests the dry-run file system and `ardenkeep plan`. DryRunFileSystemTest puts two real files in
 * a temporary folder and checks that DryRunFileSystem's reads follow its own removals, additions
 * and writes while the disk stays as it was. PlanTest writes a settings file with a complete
 * login, one database, a backup folder and Save into a temporary home. Each test then adds
 * schedule settings, calls RunPlan through Plan over a NativeFileSystem, and compares the printed
 * lines and the diagnostics gathered in err.
 */
#include "app/plan/plan_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/plan/dry_run_file_system.h"
#include "common/error.h"
#include "platform/native_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;

class DryRunFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.File("b"));
    fakes::WriteWholeFile(dir.File("b/old.ful"), "old");
    fakes::WriteWholeFile(dir.File("b/keep.txt"), "keep");
  }
  fakes::TempDir dir;
  NativeFileSystem real;
  // Declared after real, so real is already constructed when it is handed to the dry-run file
  // system.
  DryRunFileSystem files{real};
};

TEST_F(DryRunFileSystemTest, LaterReadsSeeTheWritesAndDeletionsTheDiskNeverSees) {
  const std::string folder = dir.File("b");
  ASSERT_TRUE(files.RemoveFile(folder + "/old.ful"));
  EXPECT_FALSE(files.RemoveFile(folder + "/old.ful"));  // gone already
  files.AddFile(folder + "/new(20240301).ful");
  ASSERT_TRUE(files.WriteFileAtomic(folder + "/keep.txt", "changed", 0644));
  ASSERT_TRUE(files.CreateDirectories(dir.File("c")));

  EXPECT_FALSE(files.FileExists(folder + "/old.ful"));
  EXPECT_EQ(files.ReadFile(folder + "/old.ful").status, FileContent::Status::kMissing);
  EXPECT_TRUE(files.FileExists(folder + "/new(20240301).ful"));
  EXPECT_EQ(files.ReadFile(folder + "/keep.txt").data, "changed");
  EXPECT_TRUE(files.DirectoryExists(dir.File("c") + "/"));
  // The folder however spelled, in name order, with the pattern applied.
  EXPECT_EQ(files.ListFiles(folder + "/", "*"),
            (std::vector<std::string>{"keep.txt", "new(20240301).ful"}));
  // A lower-case name matches an upper-case pattern, and the folder is accepted without its
  // trailing separator.
  EXPECT_EQ(files.ListFiles(folder, "*.FUL"), std::vector<std::string>{"new(20240301).ful"});
  // Only the real file removed is listed, and only once; the second RemoveFile, which returned
  // false, added nothing.
  EXPECT_EQ(files.TakeDeleted(), std::vector<std::string>{folder + "/old.ful"});
  EXPECT_TRUE(files.TakeDeleted().empty());

  // A file written after its deletion is there again.
  files.AddFile(folder + "/old.ful");
  EXPECT_TRUE(files.FileExists(folder + "/old.ful"));

  // The disk as it was, and no lock file made.
  { const auto lock = files.LockFile(dir.File("b/.keep.txt.lock"), 0600); }
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("b/old.ful")), "old");
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("b/keep.txt")), "keep");
  // AddFile, WriteFileAtomic and CreateDirectories reached only the dry-run layer: neither the new
  // backup nor the folder c exists on disk.
  EXPECT_FALSE(fs::exists(dir.File("b/new(20240301).ful")));
  EXPECT_FALSE(fs::exists(dir.File("b/.keep.txt.lock")));
  EXPECT_FALSE(fs::exists(dir.File("c")));
}

// What the plan says of the fixture's schedule, which sets Save alone.
const std::string kNoBackupLine =
    "ardenkeep: no backup can ever run: no full backup is ever due (FullType \"\", days \"\", "
    "FullTime \"\")\n";

class PlanTest : public ::testing::Test {
 protected:
  PlanTest() {
    settings.Write("DBServer", "Name", "db.example");
    settings.Write("DBServer", "ID", "sa");
    settings.Write("DBServer", "Password", "pw");
    settings.Write("DBServer", "BackupDB1", "BRAXONVILLE1");
    settings.Write("Ardenkeep", "BKPath", home.File("backup"));
    settings.Write("Ardenkeep", "Save", "0");  // a schedule entry: no backups, no deletions
  }
  // Runs the plan over `days` days from a "yyyy-mm-dd hh:mm" start and returns its output split
  // into lines; err keeps accumulating across calls.
  std::vector<std::string> Plan(const std::string& from, int days) {
    LocalTime start;
    EXPECT_TRUE(ParseDateMinutes(from, start));
    std::ostringstream out;
    // RunPlan wraps the native file system in its own dry-run layer, so the temporary home is only
    // read.
    RunPlan(PlanOptions{home.dir(), start, days, ""}, files, out, err);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fakes::TempDir home;
  NativeFileSystem files;
  // Declared after files and home so that both exist when the settings file is built on them;
  // RunPlan later reads these writes from the real home.
  SettingsFile settings{files, home.dir()};
  std::ostringstream err;
};

// A trim is listed on the day it removes lines, not on every tick; KeyPart on every tick of its
// weekday from its time.
TEST_F(PlanTest, ListsEachDaysTrimOnceAndEveryKeyPartOffer) {
  // 21600 seconds is six hours, so each day has ticks at 00:00, 06:00, 12:00 and 18:00, eight
  // ticks over two days.
  settings.Write("Ardenkeep", "TimerInt", "21600");
  settings.Write("Ardenkeep", "KeyWeek", "화");
  // No tick falls at 05:00, so the offers begin at the 06:00 tick and repeat on each later tick of
  // that day; the next day brings none.
  settings.Write("Ardenkeep", "KeyTime", "05:00");
  // Two lines go at the first tick's trim and one at the next day's. The ticks in between remove
  // none, and DryRunLog lists a trim only when the line count fell.
  fakes::WriteWholeFile(home.File("Ardenkeep.Log"),
                        "[Ardenkeep Log]\r\n"
                        "2024-02-19 09:00:00 000=Ardenkeep : a\r\n"
                        "2024-02-19 10:00:00 000=Ardenkeep : b\r\n"
                        "2024-02-20 09:00:00 000=Ardenkeep : c\r\n"
                        "2024-02-25 09:00:00 000=Ardenkeep : d\r\n");
  const std::string log = home.File("Ardenkeep.Log");
  // 2024-03-05 is a Tuesday.
  EXPECT_EQ(Plan("2024-03-05 00:00", 2), (std::vector<std::string>{
                                             "2024-03-05 00:00:00 trim-log " + log + " 2",
                                             "2024-03-05 06:00:00 keypart BRAXONVILLE1",
                                             "2024-03-05 12:00:00 keypart BRAXONVILLE1",
                                             "2024-03-05 18:00:00 keypart BRAXONVILLE1",
                                             "2024-03-06 00:00:00 trim-log " + log + " 1",
                                         }));
  // The login is complete here, so only the no-backup line is written.
  EXPECT_EQ(err.str(), kNoBackupLine);
}

// The restore test is listed once on its day, for each database, at the first tick from its time;
// while it is off, never.
TEST_F(PlanTest, ListsTheRestoreTestOnceOnItsDayForEachDatabase) {
  // BackupDB2 stays empty, and RunPlan skips empty names, so only the first and third databases
  // are listed.
  settings.Write("DBServer", "BackupDB3", "Pixelhold");
  settings.Write("Ardenkeep", "TimerInt", "21600");
  settings.Write("Ardenkeep", "RestoreTestDay", "일");
  // The first tick at or after 03:00 is 06:00, which is where both days' lines fall.
  settings.Write("Ardenkeep", "RestoreTestTime", "03:00");
  const auto restore_tests = [&] {
    std::vector<std::string> lines = Plan("2024-03-09 00:00", 9);
    std::erase_if(lines, [](const std::string& l) { return l.find(" restore-test ") == l.npos; });
    return lines;
  };
  // RestoreTest is not written yet, so no offer is listed.
  EXPECT_TRUE(restore_tests().empty());

  // Each Plan call reads the settings file again, so this write takes effect on the next run.
  settings.Write("Ardenkeep", "RestoreTest", "1");
  // 2024-03-10 and 2024-03-17 are Sundays.
  EXPECT_EQ(restore_tests(), (std::vector<std::string>{
                                 "2024-03-10 06:00:00 restore-test BRAXONVILLE1",
                                 "2024-03-10 06:00:00 restore-test Pixelhold",
                                 "2024-03-17 06:00:00 restore-test BRAXONVILLE1",
                                 "2024-03-17 06:00:00 restore-test Pixelhold",
                             }));
}

// Each backup line names its kind and database, with the path in the platform's form however
// BKPath was spelled (on Windows "C:/Backup" as much as "C:\Backup").
TEST_F(PlanTest, ABackupLineNamesKindAndDatabaseWithThePathInThePlatformsForm) {
  std::string folder = home.File("backup");
  // BKPath is written with forward slashes even where the platform separator is a backslash.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  settings.Write("Ardenkeep", "BKPath", folder);
  settings.Write("Ardenkeep", "FullType", "3");
  settings.Write("Ardenkeep", "FullTime", "17:00");
  settings.Write("Ardenkeep", "TimerInt", "21600");
  // The expected folder in the platform's own spelling, followed by the separator that home.dir()
  // ends in.
  const std::string in_folder = home.File("backup") + (home.dir().back() == '/' ? "/" : "\\");
  // Ticks fall at 12:00, 18:00, 00:00 and 06:00. 18:00 is the first tick from FullTime, and no
  // other action is expected that day.
  EXPECT_EQ(Plan("2024-03-15 12:00", 1),
            (std::vector<std::string>{"2024-03-15 18:00:00 full BRAXONVILLE1 " + in_folder +
                                      "BRAXONVILLE1(20240315).ful"}));
}

// Below 500 seconds the service ticks every 1000, and so does the plan.
TEST_F(PlanTest, TicksAsTheServiceDoesWithATimerIntTooShort) {
  // 100 is below 500, and the expected times show ticks 1000 seconds apart.
  settings.Write("Ardenkeep", "TimerInt", "100");
  settings.Write("Ardenkeep", "KeyWeek", "화");
  settings.Write("Ardenkeep", "KeyTime", "01:00");
  const std::vector<std::string> lines = Plan("2024-03-05 00:00", 1);
  ASSERT_FALSE(lines.empty());
  // KeyTime 01:00 is 3600 s; the first tick from it is tick 4, at 4000 s, which is 01:06:40.
  EXPECT_EQ(lines.front(), "2024-03-05 01:06:40 keypart BRAXONVILLE1");
  // The last tick is at 86000 s, which is 23:53:20, because the next one, 87000 s, passes the
  // day's 86400.
  EXPECT_EQ(lines.back(), "2024-03-05 23:53:20 keypart BRAXONVILLE1");
  EXPECT_EQ(lines.size(), 83u);  // ticks 4 ... 86 of 0 ... 86
}

TEST_F(PlanTest, SaysWhenNoLoginIsSetAndRefusesAnUnreadableSettingsFile) {
  // An empty Password alone makes the login incomplete. The schedule still has no full backup, so
  // both lines follow, in RunPlan's order.
  settings.Write("DBServer", "Password", "");
  Plan("2024-03-05 00:00", 1);
  EXPECT_EQ(err.str(),
            "ardenkeep: no SQL Server login is set (Name, ID, Password): the service runs none of "
            "this until it is\n" +
                kNoBackupLine);

  fs::remove(home.File("Ardenkeep.ini"));
  // A directory in place of the settings file: the file exists but cannot be read, so RunPlan must
  // raise ArdenkeepError.
  fs::create_directory(home.File("Ardenkeep.ini"));
  std::ostringstream out;
  EXPECT_THROW(RunPlan(PlanOptions{home.dir(), LocalTime{2024, 3, 5, 0, 0, 0, 0, 3}, 1, ""}, files,
                       out, err),
               ArdenkeepError);
}

}  // namespace
}  // namespace ardenkeep

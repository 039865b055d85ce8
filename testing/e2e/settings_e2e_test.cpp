// The settings as an installation meets them, through the real binary against the stand-ins:
// the built-in schedule and backup folder, values that can never match, slot names with blanks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/exit_status.h"
#include "common/text.h"
#include "platform/linux/host_info.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/fakes/temp_dir.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::ClosedPort;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;

class SettingsEndToEnd : public EndToEnd {
 protected:
  // 2024-03-15 is a Friday: the built-in schedule makes a full backup from 17:00 that day and a
  // differential one on Saturday.
  void RunFridayAndSaturday() {
    for (const char* now : {"2024-03-15 17:30", "2024-03-16 17:30"}) {
      const RunResult result = Run(now);
      ASSERT_EQ(result.status, 0) << now << "\n" << result.err;
    }
    ASSERT_TRUE(fs::exists(home.File("backup"))) << "no backup was made";
  }
};

TEST_F(SettingsEndToEnd, WithoutSectionArdenkeepTheBackupsGoToBackupInTheHomeFolder) {
  StandinProcess sql;
  Configure(sql.port(), {});
  ASSERT_NO_FATAL_FAILURE(RunFridayAndSaturday());
  EXPECT_EQ(BackupFiles(),
            (std::vector<std::string>{"StockHollow(20240315).ful", "StockHollow(20240316).inc"}));
  EXPECT_FALSE(fs::exists("D:\\Data_Backup"));  // the Windows default, relative to the cwd
}

TEST_F(SettingsEndToEnd, NamingOnlyTheBackupFolderKeepsTheBuiltInSchedule) {
  StandinProcess sql;
  Configure(sql.port(), {{"BKPath", home.File("backup")}});
  ASSERT_NO_FATAL_FAILURE(RunFridayAndSaturday());
  EXPECT_EQ(BackupFiles(),
            (std::vector<std::string>{"StockHollow(20240315).ful", "StockHollow(20240316).inc"}));
}

// A tick in file mode records the day it deleted the log file in section Ardenkeep; that entry
// must not end the built-in schedule, whose folder is "backup" in the home folder.
TEST_F(SettingsEndToEnd, AFileModeTickKeepsTheBuiltInScheduleAndItsHomeFolderBackups) {
  Configure(ClosedPort(), {});
  const RunResult offline = Run("2024-03-14 09:00");
  ASSERT_EQ(offline.status, kExitJobsNotReached) << offline.err;
  ASSERT_EQ(settings.Read("Ardenkeep", "ArdenkeepPgmLog").value_or(""), "2024-03-14");

  StandinProcess sql;
  Configure(sql.port(), {});
  ASSERT_NO_FATAL_FAILURE(RunFridayAndSaturday());
  EXPECT_EQ(BackupFiles(),
            (std::vector<std::string>{"StockHollow(20240315).ful", "StockHollow(20240316).inc"}));
  EXPECT_FALSE(settings.Read("Ardenkeep", "BKPath").has_value());  // nothing was written for it
}

TEST_F(SettingsEndToEnd, TheStartNamesEachStoredValueThatCanNeverMatch) {
  Configure(ClosedPort(), {{"BKPath", home.File("backup")},
                           {"FullType", "1"},
                           {"FullDay1", "1"},
                           {"FullTime", "7:00"},
                           {"IncType", "2"},
                           {"IncBDay1", "Fri"},
                           {"IncBTime", "17:00"}});
  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, kExitJobsNotReached) << run.err;
  for (const std::string line :
       {"ardenkeep: setting FullDay1 = \"1\" can never match: with type 1 a day is two digits, 01 "
        "to 31 (05, not 5)\n",
        "ardenkeep: setting FullTime = \"7:00\" can never match: a time is hh:mm with a two-digit "
        "hour, 00:00 to 23:59 (07:00, not 7:00)\n",
        "ardenkeep: setting IncBDay1 = \"Fri\" can never match: with type 2 a day is a weekday "
        "name: 일 월 화 수 목 금 토 (or Sun ... Sat)\n"})
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("IncBTime"), std::string::npos) << run.err;
}

// " Pixelhold" is the database Pixelhold: the start must not add it to another slot, which the
// rewrite would then make a second identical slot (every backup and report twice).
TEST_F(SettingsEndToEnd, ASlotWithOuterBlanksIsTheDatabaseItNames) {
  StandinProcess sql(R"(
[database StockHollow]
tables = T0101
[database Pixelhold]
)");
  MonitorStandinProcess monitor;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "00:00"},
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});
  settings.Write("DBServer", "BackupDB2", " Pixelhold");
  ASSERT_NO_FATAL_FAILURE(RunFridayAndSaturday());

  int pixelhold_slots = 0;
  for (int i = 1; i <= 6; ++i) {
    const std::string slot = settings.Read("DBServer", "BackupDB" + std::to_string(i)).value_or("");
    if (EqualsIgnoreAsciiCase(TrimControls(slot), "Pixelhold")) ++pixelhold_slots;
  }
  EXPECT_EQ(pixelhold_slots, 1);
  EXPECT_EQ(BackupFiles(),
            (std::vector<std::string>{"Pixelhold(20240315).ful", "Pixelhold(20240316).ful",
                                      "StockHollow(20240315).ful", "StockHollow(20240316).ful"}));
  const std::string tail = "||" + GetComputerNameText() + "||ATB";
  EXPECT_EQ(monitor.RecordsWith("LINE ATB||ER||TESTCUST||Pixelhold||"),
            (std::vector<std::string>{"LINE ATB||ER||TESTCUST||Pixelhold||012" + tail,
                                      "LINE ATB||ER||TESTCUST||Pixelhold||012" + tail}));
  EXPECT_TRUE(monitor.RecordsWith("LINE ATB||ER||TESTCUST|| ").empty());
}

// Names in the home folder, recursively, each with its content: what reading must leave alone.
std::vector<std::pair<std::string, std::string>> HomeListing(const fakes::TempDir& home) {
  std::vector<std::pair<std::string, std::string>> listing;
  for (const auto& e : fs::recursive_directory_iterator(home.path()))
    listing.emplace_back(fs::relative(e.path(), home.path()).string(),
                         e.is_regular_file() ? fakes::ReadWholeFile(e.path().string()) : "");
  std::sort(listing.begin(), listing.end());
  return listing;
}

// A stored Sunday KeyWeek is the older form of Tuesday. The commands that only read take it as
// Tuesday and change nothing in the home folder; the service's start stores Tuesday.
TEST_F(SettingsEndToEnd, ReadingCommandsLeaveAnOlderFormAsItIsAndTheStartMigratesIt) {
  StandinProcess sql;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "00:00"},
                         {"KeyWeek", "일"}});
  const auto before = HomeListing(home);
  fakes::TempDir outside;
  const std::vector<std::vector<std::string>> readers = {
      {"status", "--home", home.dir(), "--now", "2024-03-15 09:00"},
      {"status", "--home", home.dir(), "--now", "2024-03-15 09:00", "--json"},
      {"config", "--home", home.dir(), "show"},
      {"plan", "--home", home.dir()}};
  for (const auto& args : readers) {
    e2e::Launch launch;
    launch.stdout_path = outside.File("out.txt");
    const RunResult read = e2e::RunArdenkeep(args, outside.File("err.txt"), launch);
    EXPECT_NE(read.status, -1) << args[0] << "\n" << read.err;
    EXPECT_EQ(HomeListing(home), before) << args[0] << " " << args.back();
    if (args[0] == "config") {
      const std::string shown = fakes::ReadWholeFile(launch.stdout_path);
      EXPECT_NE(shown.find("KeyWeek = 화\n"), std::string::npos) << shown;
    }
  }
  EXPECT_EQ(settings.Read("Ardenkeep", "KeyWeek").value_or(""), "일");

  const RunResult run = Run("2024-03-15 09:00");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings.Read("Ardenkeep", "KeyWeek").value_or(""), "화");
}

}  // namespace
}  // namespace ardenkeep

// The real binary, against the stand-ins, where a site could silently end up with no fresh
// backups: a schedule value set on the built-in schedule, a schedule under which no backup can
// run, a service that stopped, a full disk, the first tick in file mode, a backup file dated in
// the future.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/status/status_file.h"
#include "app/status/status_report.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::ClosedPort;
using e2e::EndToEnd;
using e2e::RunResult;
using standin::StandinProcess;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ScheduleEndToEnd : public EndToEnd {
 protected:
  struct Output {
    int status = -1;
    std::string out, err;
  };
  // The binary with `args`, its stdout kept; `prefix` runs it (empty: directly).
  Output Ardenkeep(const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix = {}) {
    e2e::Launch launch;
    launch.stdout_path = home.File("out.txt");
    launch.prefix = prefix;
    const RunResult run = e2e::RunArdenkeep(args, home.File("err.txt"), launch);
    return {run.status, fakes::ReadWholeFile(launch.stdout_path), run.err};
  }
  Output Status(const std::string& now, const std::vector<std::string>& prefix = {}) {
    return Ardenkeep({"status", "--home", home.dir(), "--now", now}, prefix);
  }
};

// 2024-03-15 is a Friday: the built-in schedule takes a full backup from 17:00 that day and a
// differential one on Saturday.
TEST_F(ScheduleEndToEnd, SettingOneScheduleValueOnTheBuiltInScheduleKeepsEveryBackup) {
  StandinProcess sql;
  Configure(sql.port(), {});
  const Output set = Ardenkeep({"config", "--home", home.dir(), "set", "Save", "4"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out,
            "Ardenkeep/Save set\nthe built-in schedule was written out; Save changed 4 → 4\n");
  EXPECT_EQ(set.err, "");
  EXPECT_EQ(settings.Read("Ardenkeep", "BKPath"), home.File("backup"));
  EXPECT_EQ(settings.Read("Ardenkeep", "FullDay1"), "금");

  for (const char* now : {"2024-03-15 17:30", "2024-03-16 17:30"}) {
    const RunResult run = Run(now);
    ASSERT_EQ(run.status, 0) << now << "\n" << run.err;
  }
  EXPECT_EQ(BackupFiles(),
            (std::vector<std::string>{"StockHollow(20240315).ful", "StockHollow(20240316).inc"}));
  const Output plan =
      Ardenkeep({"plan", "--home", home.dir(), "--from", "2024-03-21 09:00", "--days", "2"});
  EXPECT_TRUE(Has(plan.out, "full StockHollow")) << plan.out << plan.err;
}

// With no full type no backup can ever run: said as a failure at the start and on every tick, in
// the journal (at its error priority), the event log, the exit status and `status`.
TEST_F(ScheduleEndToEnd, AScheduleThatCanRunNoBackupIsLoudEverywhere) {
  StandinProcess sql;
  Configure(sql.port(), {});
  ASSERT_EQ(Ardenkeep({"config", "--home", home.dir(), "set", "FullType", ""}).status, 0);

  const RunResult run = RunUnderJournal("2024-03-15 17:30");
  EXPECT_EQ(run.status, kExitJobsNotReached) << run.err;
  const std::string line =
      "<3>ardenkeep: Backup Schedule Empty!!! (no full backup is ever due (FullType \"\", days "
      "\"금\", FullTime \"17:00\"))\n";
  EXPECT_EQ(Count(run.err, line), 2) << "once at the start, once for the tick:\n" << run.err;
  EXPECT_EQ(Count(run.err, "<3>"), 2) << run.err;
  EXPECT_EQ(sql.QueryScalar("StockHollow",
                            "select count(*) from StockHollow.dbo.T0245 where C004 = "
                            "'Backup Schedule Empty!!!'"),
            "2");
  EXPECT_EQ(ReadStatusFile(files, home.dir()).tick.outcome, "no backup can run");

  // Without the journal's stream the priority prefix would be noise.
  const RunResult plain = Run("2024-03-16 17:30");
  EXPECT_EQ(plain.status, kExitJobsNotReached);
  EXPECT_EQ(Count(plain.err, "ardenkeep: Backup Schedule Empty!!! (no full backup"), 2)
      << plain.err;
  EXPECT_FALSE(Has(plain.err, "<3>")) << plain.err;

  const Output status = Status("2024-03-16 17:40");
  EXPECT_EQ(status.status, kStatusNotKeepingUp) << status.out << status.err;
  EXPECT_TRUE(Has(status.out, "Problems\n  no backup can ever run: no full backup is ever due"))
      << status.out;
  const Output plan = Ardenkeep({"plan", "--home", home.dir(), "--from", "2024-03-21 09:00"});
  EXPECT_EQ(plan.status, 0);
  EXPECT_TRUE(Has(plan.err, "ardenkeep: no backup can ever run: no full backup is ever due"))
      << plan.err;
}

// The service stopped after a Friday's tick: twelve days later its full backup is still inside
// the 30 days of the built-in schedule, but `status` must not call that fine.
TEST_F(ScheduleEndToEnd, StatusFailsForAServiceThatStoppedDaysAgo) {
  StandinProcess sql;
  Configure(sql.port(), {});
  ASSERT_EQ(Run("2026-12-11 17:30").status, 0);
  ASSERT_EQ(BackupFiles(), std::vector<std::string>{"StockHollow(20261211).ful"});

  EXPECT_EQ(Status("2026-12-11 18:00").status, kStatusHealthy);
  const Output status = Status("2026-12-23 09:00");
  EXPECT_EQ(status.status, kStatusNotKeepingUp) << status.out;
  EXPECT_TRUE(Has(status.out, "Problems\n  the last tick ended 2026-12-11 17:30:")) << status.out;
  EXPECT_TRUE(Has(status.out,
                  "more than 2 × TimerInt + 60 s (3660 s) ago: the service is not "
                  "running\n"))
      << status.out;
}

// The ticks go on, but the backup that was due has no file (moved away, say).
TEST_F(ScheduleEndToEnd, StatusFailsWhenADueBackupHasNoFile) {
  StandinProcess sql;
  Configure(
      sql.port(),
      {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}, {"Save", "1"}});
  fs::create_directories(home.File("backup"));
  fakes::WriteWholeFile(home.File("backup/StockHollow(20240314).ful"), "yesterday's");
  ASSERT_EQ(Run("2024-03-15 09:00").status, 0);
  EXPECT_EQ(Status("2024-03-15 09:30").status, kStatusHealthy);

  fs::remove(home.File("backup/StockHollow(20240315).ful"));
  const Output status = Status("2024-03-15 09:30");
  EXPECT_EQ(status.status, kStatusNotKeepingUp) << status.out;
  EXPECT_TRUE(Has(status.out,
                  "Problems\n  the full backup of StockHollow due 2024-03-15 00:00 has no file\n"))
      << status.out;
}

// A backup folder on a file system of one megabyte: the tick's low-disk warning goes into the
// status file, and `status` fails on it, whether it reads it there or measures the space itself.
TEST_F(ScheduleEndToEnd, StatusFailsOnLowDiskSpace) {
  if (std::system("unshare --mount true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no private mount namespace here: a small file system cannot be made";
  const std::string small = home.File("small");
  fs::create_directories(small);
  const std::vector<std::string> on_small_disk = {
      "unshare", "--mount", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$@\"",
      small};
  StandinProcess sql;
  Configure(sql.port(), {{"BKPath", small}, {"FullType", "3"}, {"FullTime", "00:00"}});
  e2e::Launch launch;
  launch.prefix = on_small_disk;
  const RunResult run = Run("2024-03-15 09:00", launch);
  EXPECT_TRUE(Has(run.err, "ardenkeep: Disk Space 경고!!! (" + small + ")")) << run.err;
  EXPECT_EQ(ReadStatusFile(files, home.dir()).tick.low_disk_space, small);

  const Output read = Status("2024-03-15 09:30");
  EXPECT_EQ(read.status, kStatusNotKeepingUp) << read.out;
  EXPECT_TRUE(Has(read.out, "Problems\n  the last tick warned that the file system of " + small +
                                " has less than 3072 MiB free\n"))
      << read.out;
  const Output measured = Status("2024-03-15 09:30", on_small_disk);
  EXPECT_EQ(measured.status, kStatusNotKeepingUp) << measured.out << measured.err;
  EXPECT_TRUE(Has(measured.out, "Problems\n  the file system of " + small +
                                    " has 1 MiB free, less than 3072 MiB\n"))
      << measured.out;
}

// A new install whose SQL Server is not reachable: the first tick must not delete the log that
// says so. The monthly deletion counts from that day.
TEST_F(ScheduleEndToEnd, TheFirstTickInFileModeKeepsTheLogAndStartsTheMonth) {
  Configure(ClosedPort(), {});
  ASSERT_EQ(Run("2024-03-14 09:00").status, kExitJobsNotReached);
  const std::string first = LogFile();
  EXPECT_TRUE(Has(first, "Ardenkeep : Database 접속실패!!!")) << first;
  EXPECT_TRUE(Has(first, "Ardenkeep : Ardenkeep Start")) << first;
  EXPECT_TRUE(Has(first, "Ardenkeep : Ardenkeep Stop")) << first;
  EXPECT_EQ(settings.Read("Ardenkeep", "ArdenkeepPgmLog"), "2024-03-14");

  ASSERT_EQ(Run("2024-04-13 09:00").status, kExitJobsNotReached);
  EXPECT_TRUE(Has(LogFile(), "2024-03-14 09:00")) << "30 days on, the log is still there";
  ASSERT_EQ(Run("2024-04-14 09:00").status, kExitJobsNotReached);
  EXPECT_FALSE(Has(LogFile(), "2024-03-14 09:00")) << LogFile();
  EXPECT_EQ(settings.Read("Ardenkeep", "ArdenkeepPgmLog"), "2024-04-14");
}

// A run with a date in the future left a full backup dated 2030: it must not stand for a
// backup now.
TEST_F(ScheduleEndToEnd, StatusCountsNoBackupFileDatedInTheFuture) {
  StandinProcess sql;
  Configure(
      sql.port(),
      {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}, {"Save", "1"}});
  ASSERT_EQ(Run("2030-01-01 09:00").status, 0);
  ASSERT_EQ(BackupFiles(), std::vector<std::string>{"StockHollow(20300101).ful"});

  const Output status = Status("2024-03-15 09:30");
  EXPECT_EQ(status.status, kStatusNoRecentFull) << status.out;
  EXPECT_TRUE(Has(status.out, "newest full:          none\n")) << status.out;
  EXPECT_TRUE(Has(status.out, "dated in the future, not counted: StockHollow(20300101).ful\n"))
      << status.out;
}

}  // namespace
}  // namespace ardenkeep

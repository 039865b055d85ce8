// `ardenkeep backup`: the administrator's own backups, the real binary against the SQL Server
// stand-in, beside scheduled runs of the service in the same home folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "backup/backup_naming.h"
#include "common/backup_work_lock.h"
#include "common/text_codec.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunArdenkeep;
using e2e::RunResult;
using standin::StandinProcess;

class BackupCommandEndToEnd : public EndToEnd {
 protected:
  // Friday 17:00 full backups, Saturday 17:00 differentials; 2024-03-15 is a Friday.
  void ConfigureSchedule(const std::vector<std::pair<std::string, std::string>>& more = {}) {
    std::vector<std::pair<std::string, std::string>> all = {{"BKPath", home.File("backup")},
                                                            {"FullType", "2"},
                                                            {"FullDay1", "금"},
                                                            {"FullTime", "17:00"},
                                                            {"IncType", "2"},
                                                            {"IncBDay1", "토"},
                                                            {"IncBTime", "17:00"}};
    all.insert(all.end(), more.begin(), more.end());
    Configure(sql.port(), all);
  }
  RunResult Backup(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"backup", "--home", home.dir()};
    args.insert(args.end(), more.begin(), more.end());
    e2e::Launch launch;
    launch.stdout_path = outside.File("stdout.txt");
    RunResult result = RunArdenkeep(args, outside.File("stderr.txt"), launch);
    out = fakes::ReadWholeFile(outside.File("stdout.txt"));
    return result;
  }
  // The copies in the backup folder, sorted.
  std::vector<std::string> Copies() const {
    std::vector<std::string> copies;
    for (const std::string& name : BackupFiles())
      if (ParseCopyBackupFileName(name)) copies.push_back(name);
    return copies;
  }
  // RESTORE HEADERONLY of a file, asked from the server: column -> value.
  std::map<std::string, std::string> Header(const std::string& name) {
    const auto result =
        sql.Query("master", "RESTORE HEADERONLY FROM DISK = '" + home.File("backup/" + name) + "'");
    std::map<std::string, std::string> header;
    EXPECT_TRUE(result.ok && result.rows.size() == 1) << name;
    if (!result.ok || result.rows.empty()) return header;
    for (size_t i = 0; i < result.columns.size(); ++i)
      header[result.columns[i]] = result.rows[0][i].value_or("NULL");
    return header;
  }

  StandinProcess sql{R"(
[database StockHollow]
tables = T0101
)"};
  fakes::TempDir outside;
  std::string out;  // the last command's stdout
};

// A copy-only full between a scheduled full and the next scheduled differential is no base: the
// differential still restores on top of the scheduled full. The administrator's differential
// builds on the scheduled full too. Each is said on stdout and in the event log.
TEST_F(BackupCommandEndToEnd, ACopyOnlyFullLeavesTheScheduledFullTheBase) {
  ConfigureSchedule();
  ASSERT_EQ(Run("2024-03-15 17:30").status, kExitDone);

  const RunResult full = Backup({"StockHollow"});
  ASSERT_EQ(full.status, kExitDone) << full.err;
  ASSERT_EQ(Copies().size(), 1u);
  const std::string copy = Copies()[0];
  EXPECT_TRUE(copy.starts_with("StockHollow(") && copy.ends_with(").copy.ful")) << copy;
  const std::string copy_path = home.File("backup/" + copy);
  EXPECT_EQ(
      out, "written: " + copy_path + " (" + std::to_string(fs::file_size(copy_path)) + " bytes)\n");

  ASSERT_EQ(Run("2024-03-16 17:30").status, kExitDone);
  const RunResult differential = Backup({"StockHollow", "--differential"});
  ASSERT_EQ(differential.status, kExitDone) << differential.err;
  std::vector<std::string> copies = Copies();
  ASSERT_EQ(copies.size(), 2u);
  std::erase(copies, copy);
  EXPECT_TRUE(copies[0].ends_with(").copy.inc")) << copies[0];

  auto scheduled_full = Header("StockHollow(20240315).ful");
  auto copy_full = Header(copy);
  auto scheduled_differential = Header("StockHollow(20240316).inc");
  auto copy_differential = Header(copies[0]);
  EXPECT_EQ(copy_full["IsCopyOnly"], "1");
  EXPECT_EQ(copy_full["BackupType"], "1");
  EXPECT_EQ(scheduled_differential["DifferentialBaseLSN"], scheduled_full["CheckpointLSN"]);
  EXPECT_NE(scheduled_differential["DifferentialBaseLSN"], copy_full["CheckpointLSN"]);
  EXPECT_EQ(copy_differential["BackupType"], "5");
  EXPECT_EQ(copy_differential["DifferentialBaseLSN"], scheduled_full["CheckpointLSN"]);

  for (const std::string text : {"Copy Full Backup 완료", "Copy Increment Backup 완료"}) {
    EXPECT_EQ(sql.QueryScalar("StockHollow",
                              "select count(*) from StockHollow.dbo.T0245 where C003 = "
                              "'StockHollow' and C004 = N'" +
                                  text + "'"),
              "1")
        << text;
  }
}

// With Verify on the copy is read back as the service reads its own backups; the server's
// compression and BackupChecksum go into the statement as into the service's own.
TEST_F(BackupCommandEndToEnd, TheCopyIsVerifiedWithTheServicesSettings) {
  ConfigureSchedule({{"Verify", "1"}, {"BackupChecksum", "1"}});
  const RunResult full = Backup({"StockHollow"});
  ASSERT_EQ(full.status, kExitDone) << full.err;
  const std::string path = home.File("backup/" + Copies().at(0));
  const std::vector<std::string> trace = sql.trace_lines();
  const auto sent = [&](const std::string& statement) {
    return std::ranges::find(trace, statement) != trace.end();
  };
  EXPECT_TRUE(
      sent("BACKUP DATABASE [StockHollow] TO DISK = '" + path +
           "' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, CHECKSUM, COPY_ONLY, NAME = "
           "'Copy-only Backup of StockHollow' "))
      << ::testing::PrintToString(trace);
  EXPECT_TRUE(sent("RESTORE VERIFYONLY FROM DISK = '" + path + "' WITH CHECKSUM"))
      << ::testing::PrintToString(trace);
  EXPECT_EQ(Header(Copies().at(0))["HasBackupChecksums"], "1");
}

// What is refused or fails writes nothing and says why on one line, with its exit status.
TEST_F(BackupCommandEndToEnd, RefusalsAndFailuresAreOneLineAndWriteNothing) {
  ConfigureSchedule();
  fs::create_directories(home.File("backup"));
  {
    // A backup or restore of this home folder is running.
    BackupWorkLock lock(files, home.dir());
    const InstanceLock held = lock.Try();
    ASSERT_TRUE(held.lock);
    const RunResult refused = Backup({"StockHollow"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "ardenkeep: a backup or restore is in progress on this home folder (" +
                               lock.path() + " is held)\n");
  }
  const RunResult unknown = Backup({"Nowhere"});
  EXPECT_EQ(unknown.status, kExitJobFailed);
  EXPECT_TRUE(unknown.err.starts_with("ardenkeep: the backup of Nowhere failed: ")) << unknown.err;
  EXPECT_NE(unknown.err.find("Database 'Nowhere' does not exist"), std::string::npos)
      << unknown.err;
  EXPECT_EQ(std::ranges::count(unknown.err, '\n'), 1) << unknown.err;

  // A name with a separator would put the file outside the backup folder.
  const RunResult outside_folder = Backup({"../StockHollow"});
  EXPECT_EQ(outside_folder.status, kExitUsage);
  EXPECT_EQ(outside_folder.err,
            "ardenkeep: the database name \"../StockHollow\" holds \"/\", which no backup file "
            "name can\n");
  // A server that is down: the connect's reason, and the status of a server not reached.
  sql.Stop();
  const RunResult down = Backup({"StockHollow"});
  EXPECT_EQ(down.status, kExitJobsNotReached);
  EXPECT_TRUE(down.err.starts_with("ardenkeep: Database 접속실패!!! (")) << down.err;
  EXPECT_EQ(std::ranges::count(down.err, '\n'), 1) << down.err;

  EXPECT_TRUE(BackupFiles().empty()) << ::testing::PrintToString(BackupFiles());
  EXPECT_FALSE(fs::exists(home.dir() + "../StockHollow"));
}

// The service holds its own instance lock for as long as it runs, the backup lock only over
// its backups and retention pass: between them a copy can be taken beside it.
TEST_F(BackupCommandEndToEnd, ACopyIsTakenBesideARunningService) {
  ConfigureSchedule();
  // A Thursday morning: nothing of the schedule is due.
  e2e::ArdenkeepProcess service({"run", "--home", home.dir(), "--now", "2024-03-14 09:00"},
                                outside.File("run.txt"));
  const auto service_says = [&](const std::string& text) {
    return fakes::ReadWholeFile(outside.File("run.txt")).find(text) != std::string::npos;
  };
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return service_says("Ardenkeep Start"); }, std::chrono::seconds(30)));

  const RunResult copy = Backup({"StockHollow"});
  EXPECT_EQ(copy.status, kExitDone) << copy.err;
  EXPECT_EQ(Copies().size(), 1u);

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(std::chrono::seconds(30)).status, kExitDone);
}

// The retention pass and its plan leave the copies alone, however old.
TEST_F(BackupCommandEndToEnd, TheRetentionPassLeavesTheCopies) {
  ConfigureSchedule({{"Save", "1"}});
  ASSERT_EQ(Backup({"StockHollow"}).status, kExitDone);
  fakes::WriteWholeFile(home.File("backup/StockHollow(20240101-090000).copy.ful"), "old copy");
  fakes::WriteWholeFile(home.File("backup/StockHollow(20240101-090000).copy.inc"), "old copy");
  fakes::WriteWholeFile(home.File("backup/StockHollow(20240101).ful"), "old backup");
  const std::vector<std::string> copies = Copies();
  ASSERT_EQ(copies.size(), 3u);

  e2e::Launch to_file;
  to_file.stdout_path = outside.File("plan.txt");
  const RunResult plan =
      RunArdenkeep({"plan", "--home", home.dir(), "--from", "2024-03-15 17:30", "--days", "20"},
                   outside.File("plan-stderr.txt"), to_file);
  ASSERT_EQ(plan.status, 0) << plan.err;
  const std::string planned = fakes::ReadWholeFile(outside.File("plan.txt"));
  EXPECT_NE(planned.find(" delete " + home.File("backup/StockHollow(20240101).ful")),
            std::string::npos)
      << planned;
  EXPECT_EQ(planned.find(".copy."), std::string::npos) << planned;

  for (const std::string day : {"2024-03-15", "2024-03-16", "2024-03-22", "2024-04-05"})
    ASSERT_EQ(Run(day + " 17:30").status, kExitDone) << day;
  EXPECT_EQ(Copies(), copies);
  EXPECT_FALSE(fs::exists(home.File("backup/StockHollow(20240101).ful")));
}

}  // namespace
}  // namespace ardenkeep

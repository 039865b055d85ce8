// The service's start, tick, stop and exit, run as the real binary against the stand-ins: a
// server that is down at the start, the service manager's notify socket, signals, a stderr
// nobody reads, a log file that cannot be written, and what `run --once` exits with.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/exit_status.h"
#include "common/program_info.h"
#include "platform/linux/host_info.h"
#include "platform/linux/linux_service_host.h"
#include "platform/linux/systemd_unit.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::ArdenkeepProcess;
using e2e::ClosedPort;
using e2e::EndToEnd;
using e2e::Launch;
using e2e::RunResult;
using e2e::WaitUntil;
using standin::MonitorStandinProcess;
using standin::StandinProcess;
using namespace std::chrono_literals;

constexpr auto kNow = "2024-03-15 09:00";  // a Friday
constexpr auto kFullBackup = "StockHollow(20240315).ful";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string CountRows(const StandinProcess& sql, const std::string& where) {
  return sql.QueryScalar("StockHollow", "select count(*) from StockHollow.dbo.T0245 where " + where)
      .value_or("?");
}

// The service manager's end of NOTIFY_SOCKET: a datagram socket in a temp folder.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  // Every datagram received so far, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

class ServiceEndToEnd : public EndToEnd {
 protected:
  // A long-running `run` (no --once), stderr in the home folder.
  std::unique_ptr<ArdenkeepProcess> StartInBackground() {
    return std::make_unique<ArdenkeepProcess>(
        std::vector<std::string>{"run", "--home", home.dir(), "--now", kNow},
        home.File("stderr.txt"));
  }
  bool LogFileHas(const std::string& text) const {
    return LogFile().find(text) != std::string::npos;
  }
  std::string Stderr() const { return ardenkeep::fakes::ReadWholeFile(home.File("stderr.txt")); }
};

// A fresh database whose server is down when the service starts and back before the first
// tick: the tick creates T0246 (and T0245), records the version and makes the due backup,
// without a restart. Only a long-running service shows it: a second `run --once` would start
// afresh, and its start creates the tables anyway.
TEST_F(ServiceEndToEnd, AServerDownAtTheStartGetsTheServiceTablesAndBackupsFromTheFirstTick) {
  StandinProcess sql;  // StockHollow with T0101 only: the service never ran here
  ASSERT_TRUE(sql.Stop());
  Configure(sql.port(),
            {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
  auto service = StartInBackground();
  ASSERT_TRUE(WaitUntil([&] { return LogFileHas("=Ardenkeep : Ardenkeep Start"); }, 30s))
      << Stderr();
  ASSERT_TRUE(sql.Start());  // the first tick comes 3 s after the start

  EXPECT_TRUE(WaitUntil([&] { return fs::exists(home.File("backup/") + kFullBackup); }, 30s))
      << Stderr();
  service->Signal(SIGTERM);
  const RunResult run = service->Wait(30s);
  EXPECT_EQ(run.status, kExitDone) << run.err;
  EXPECT_EQ(sql.QueryScalar("StockHollow", "select C003 from StockHollow.dbo.T0246"),
            GetProgramVersion());
  EXPECT_EQ(CountRows(sql, "C003 = 'StockHollow' and C004 = 'Full Backup 완료'"), "1");
  EXPECT_EQ(Count(run.err, "tick ended early"), 0u) << run.err;
}

// Before readiness, every connect and probe of the start is announced to the service manager
// with the same allowance that the unit gives the start; after it, nothing is extended.
TEST_F(ServiceEndToEnd, TheStartTellsTheServiceManagerItIsProgressingUntilReady) {
  Configure(ClosedPort(), {{"BKPath", home.File("backup")}});
  NotifySocket manager(home.File("notify.sock"));
  ASSERT_TRUE(manager.bound()) << std::strerror(errno);
  Launch launch;
  launch.env = {"NOTIFY_SOCKET=" + manager.path()};
  const RunResult run = Run(kNow, launch);
  // Nothing of the schedule could run without the server: the exit status says so.
  EXPECT_EQ(run.status, kExitJobsNotReached) << run.err;

  const std::string extend =
      "EXTEND_TIMEOUT_USEC=" +
      std::to_string(std::chrono::microseconds(LinuxServiceHost::kStartStepAllowance).count());
  const auto messages = manager.Messages();
  const auto ready = std::find(messages.begin(), messages.end(), "READY=1");
  ASSERT_NE(ready, messages.end()) << ::testing::PrintToString(messages);
  // The connect of the capability check, the transport read's, the probe, the start-time
  // work's and the three of the service tables: at least seven steps, all before READY=1.
  EXPECT_GE(ready - messages.begin(), 7) << ::testing::PrintToString(messages);
  EXPECT_TRUE(std::all_of(messages.begin(), ready, [&](const auto& m) { return m == extend; }))
      << ::testing::PrintToString(messages);
  // The tick's connects come after readiness and are not announced.
  EXPECT_EQ(std::vector<std::string>(ready + 1, messages.end()),
            std::vector<std::string>{"STOPPING=1"});

  UnitInstall install;
  install.executable = "/opt/ardenkeep/ardenkeep";
  install.home = "/opt/ardenkeep/";
  const std::string unit = UnitFileText(install).value_or("(refused)");
  EXPECT_NE(unit.find("\nTimeoutStartSec=" +
                      std::to_string(LinuxServiceHost::kStartStepAllowance.count()) + "\n"),
            std::string::npos)
      << unit;
  // No core dump, which would hold the password in the clear.
  EXPECT_NE(unit.find("\nLimitCORE=0\n"), std::string::npos) << unit;
}

// The default password from the environment is not left where another process can read it.
TEST_F(ServiceEndToEnd, ARunningServiceNoLongerShowsTheDefaultPasswordInItsEnvironment) {
  StandinProcess sql;
  Configure(sql.port(), {});
  const std::string secret = "418243019872365410923";  // a scrambled password's digits
  Launch launch;
  launch.env = {"ARDENKEEP_DEFAULT_PASSWORD=" + secret};
  ArdenkeepProcess service({"run", "--home", home.dir(), "--now", kNow}, home.File("run.txt"),
                           launch);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return fakes::ReadWholeFile(home.File("run.txt")).find("Ardenkeep Start") !=
               std::string::npos;
      },
      30s))
      << fakes::ReadWholeFile(home.File("run.txt"));
  const std::string environment =
      fakes::ReadWholeFile("/proc/" + std::to_string(service.pid()) + "/environ");
  // Empty when the kernel shows nothing at all: a not-dumpable process, to a user not root.
  EXPECT_EQ(environment.find("ARDENKEEP_DEFAULT_PASSWORD"), std::string::npos);
  EXPECT_EQ(environment.find(secret), std::string::npos);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(30s).status, kExitDone);
}

// A read-only or full home folder (here: a folder where the log file should be) with the
// database log working: the trim fails with one line, the backup runs and is logged.
TEST_F(ServiceEndToEnd, ALogFileThatCannotBeWrittenDoesNotStopTheBackups) {
  StandinProcess sql;
  Configure(sql.port(),
            {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
  fs::create_directory(home.File("Ardenkeep.Log"));
  const RunResult run = Run(kNow);
  EXPECT_EQ(run.status, kExitDone) << run.err;
  EXPECT_TRUE(fs::exists(home.File("backup/") + kFullBackup));
  EXPECT_EQ(CountRows(sql, "C004 = 'Full Backup 완료'"), "1");
  EXPECT_EQ(Count(run.err, "ardenkeep: the log file was not trimmed: "), 1u) << run.err;
}

// "Ardenkeep Stop" goes to a log file that can no longer be written (the server is down, so
// the file is the only sink): the stop still ends cleanly, with one line saying what was lost.
TEST_F(ServiceEndToEnd, AStopThatCannotBeLoggedStillEndsCleanly) {
  Configure(ClosedPort(), {{"BKPath", home.File("backup")}});
  settings.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-03-14");  // the first tick keeps the file
  auto service = StartInBackground();
  ASSERT_TRUE(WaitUntil([&] { return LogFileHas("=Ardenkeep : Ardenkeep Start"); }, 30s))
      << Stderr();
  fs::remove(home.File("Ardenkeep.Log"));
  fs::create_directory(home.File("Ardenkeep.Log"));
  service->Signal(SIGTERM);
  const RunResult run = service->Wait(30s);
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.status, kExitDone) << run.err;
  EXPECT_EQ(Count(run.err, "ardenkeep: the stop was not logged: "), 1u) << run.err;
}

// A dropped terminal session: SIGHUP stops the service as SIGTERM does.
TEST_F(ServiceEndToEnd, SighupStopsTheServiceCleanly) {
  Configure(ClosedPort(), {{"BKPath", home.File("backup")}});
  settings.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-03-14");
  auto service = StartInBackground();
  ASSERT_TRUE(WaitUntil([&] { return LogFileHas("=Ardenkeep : Ardenkeep Start"); }, 30s))
      << Stderr();
  service->Signal(SIGHUP);
  const RunResult run = service->Wait(30s);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, kExitDone) << run.err;
  EXPECT_TRUE(LogFileHas("=Ardenkeep : Ardenkeep Stop")) << LogFile();
}

// `run ... 2>&1 | head -c1`: stderr is a pipe whose reader has gone. The writes to it fail;
// the backup, its event and its report all happen, and the run says it succeeded.
TEST_F(ServiceEndToEnd, AStderrNobodyReadsCostsNothing) {
  StandinProcess sql;
  MonitorStandinProcess monitor;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "00:00"},
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});
  Launch launch;
  launch.stderr_reader_gone = true;
  const RunResult run = Run(kNow, launch);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, kExitDone);
  EXPECT_TRUE(fs::exists(home.File("backup/") + kFullBackup));
  EXPECT_EQ(CountRows(sql, "C003 = 'StockHollow' and C004 = 'Full Backup 완료'"), "1");
  EXPECT_TRUE(monitor.WaitForRecord("LINE ATB||ER||TESTCUST||StockHollow||012||" +
                                    GetComputerNameText() + "||ATB"))
      << ::testing::PrintToString(monitor.Records());
}

// What `run --once` exits with, one home folder through three runs: a KeyPart run that breaks
// off (its database has no T0500) is a failed job; the same with a log file that cannot take
// its long exception event ends the tick early; without that database everything succeeds.
TEST_F(ServiceEndToEnd, RunOnceExitsWithWhatTheTickCameTo) {
  StandinProcess sql(std::string(standin::kStandinDefaultConfig) + "[database BRAXONVILLE01]\n");
  Configure(sql.port(),
            {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "23:00"}});
  // Every tick offers this database a KeyPart run on request; its missing T0500 breaks it off.
  settings.Write("DBServer", "BackupDB2", "BRAXONVILLE01");

  RunResult run = Run(kNow);
  EXPECT_EQ(run.status, kExitJobFailed) << run.err;
  EXPECT_TRUE(LogFileHas("Ardenkeep : KeyPart 정리 Exception: ")) << LogFile();

  fs::remove(home.File("Ardenkeep.Log"));
  fs::create_directory(home.File("Ardenkeep.Log"));
  run = Run(kNow);
  EXPECT_EQ(run.status, kExitTickEndedEarly) << run.err;
  EXPECT_EQ(Count(run.err, "ardenkeep: tick ended early: "), 1u) << run.err;

  fs::remove(home.File("Ardenkeep.Log"));
  settings.Write("DBServer", "BackupDB2", "");
  run = Run(kNow);
  EXPECT_EQ(run.status, kExitDone) << run.err;
}

}  // namespace
}  // namespace ardenkeep

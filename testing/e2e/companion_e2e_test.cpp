// The real ardenkeep binary supervising its companion: systemd is the stand-in on a private bus,
// the companion's executable and its signature come from the monitoring stand-in, the database
// from the SQL stand-in (the stage runs only in a tick that reached the database).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/e2e/e2e_harness.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_signing_key.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"
#include "testing/systemd-standin/systemd_standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::Launch;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;
using standin::SystemdStandinProcess;

// Any bytes do: the stand-in never runs the unit's program.
const std::string kRelease1 = "#!/bin/sh\n# companion release 1\nexec sleep 3600\n";
const std::string kRelease2 = "#!/bin/sh\n# companion release 2\nexec sleep 3600\n";

// A kind "5" report of the SQL stand-in's customer, as CompanionReports gives it.
std::string Report(const std::string& command, const std::string& code) {
  return "NB||TESTCUST||" + command + "||" + code;
}

// An event as the journal (stderr) shows it.
std::string Event(const std::string& text) { return "ardenkeep: " + text + "\n"; }

// The transport mode in T0246.C005: "1" socket reports, "2" HTTP.
std::string Database(const std::string& transport_mode) {
  return "[database StockHollow]\n"
         "tables = T0101, T0246\n"
         "sql = insert into T0246 (C001, C005) values (1, '" +
         transport_mode + "')\n";
}

// The kind "5" reports the monitor took, whichever transport carried them, each as
// "<item>||<customer>||<command>||<code>" (the socket line between its TXE markers).
std::vector<std::string> CompanionReports(const MonitorStandinProcess& monitor) {
  std::vector<std::string> reports;
  for (const std::string& line : monitor.RecordsWith("LINE TXE||")) {
    const std::string body = line.substr(std::string("LINE TXE||").size());
    reports.push_back(body.substr(0, body.rfind("||TXE")));
  }
  const std::string field = "FIELD /API/BK_TxCommandAndError.php ";
  std::string form;
  for (const std::string& record : monitor.RecordsWith(field)) {
    const std::string part = record.substr(field.size());
    const std::string value = part.substr(part.find('=') + 1);
    form += form.empty() ? value : "||" + value;
    if (part.starts_with("ERROR=")) {
      reports.push_back(form);
      form.clear();
    }
  }
  return reports;
}

size_t Count(const std::vector<std::string>& records, const std::string& record) {
  return std::count(records.begin(), records.end(), record);
}

class CompanionEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    if (!SystemdStandinProcess::BusDaemonAvailable())
      GTEST_SKIP() << "dbus-daemon is not installed: the fake systemd needs a private bus";
    systemd = std::make_unique<SystemdStandinProcess>();
    fs::create_directories(served.File("Ardenkeep"));
  }

  // What the web host offers at /Ardenkeep/Trv_Orlin and, unless `signed_body` is empty, the
  // release manifest of `signed_body` and its signature beside it.
  void Publish(const std::string& body, const std::optional<std::string>& signed_body,
               uint64_t release = 1) {
    fakes::WriteWholeFile(served.File("Ardenkeep/Trv_Orlin"), body);
    if (signed_body) {
      const std::string manifest = fakes::ReleaseManifestText("Trv_Orlin", release, *signed_body);
      fakes::WriteWholeFile(served.File("Ardenkeep/Trv_Orlin.manifest"), manifest);
      fakes::WriteWholeFile(served.File("Ardenkeep/Trv_Orlin.sig"), key.Sign(manifest));
    } else {
      fs::remove(served.File("Ardenkeep/Trv_Orlin.manifest"));
      fs::remove(served.File("Ardenkeep/Trv_Orlin.sig"));
    }
  }
  void PublishSigned(const std::string& body, uint64_t release = 1) {
    Publish(body, body, release);
  }

  void ConfigureCompanion(const StandinProcess& sql, const MonitorStandinProcess& monitor) {
    Configure(sql.port(), {{"Companion", "1"},
                           {"CompanionPublicKey", key.PublicKeyBase64()},
                           {"VendorHost", monitor.http_host()},
                           {"MonitorPort", std::to_string(monitor.line_port())}});
  }

  // One tick, with systemd's bus and unit folder those of the stand-in.
  RunResult Tick(const std::string& now = "2024-03-15 09:00") {
    Launch launch;
    launch.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + systemd->bus_address(),
                  "ARDENKEEP_UNIT_DIR=" + systemd->unit_dir()};
    return Run(now, launch);
  }

  std::string Executable() const { return home.File("Trv_Orlin"); }
  std::string UnitFile() const { return systemd->unit_dir() + "/OrlinMain.service"; }
  // A directive entry as the binary left it (read afresh from the file).
  std::optional<std::string> Entry(const std::string& name) {
    return SettingsFile(files, home.dir()).Read("Ardenkeep", name);
  }
  size_t StartCalls() const {
    return Count(systemd->Records(), "CALL StartUnit OrlinMain.service replace");
  }
  size_t StopCalls() const {
    return Count(systemd->Records(), "CALL StopUnit OrlinMain.service replace");
  }
  size_t ExecutableFetches(const MonitorStandinProcess& monitor) const {
    return Count(monitor.Records(), "REQUEST GET /Ardenkeep/Trv_Orlin");
  }
  // Names in the home folder that belong to the companion's download.
  std::vector<std::string> CompanionFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.dir()))
      if (e.path().filename().string().find("Trv_Orlin") != std::string::npos)
        names.push_back(e.path().filename().string());
    return names;
  }

  fakes::TestSigningKey key;
  fakes::TempDir served;
  std::unique_ptr<SystemdStandinProcess> systemd;
};

// --- A missing companion, on both transports ---

class MissingCompanion : public CompanionEndToEnd,
                         public ::testing::WithParamInterface<std::string> {};

TEST_P(MissingCompanion, IsDownloadedVerifiedInstalledStartedAndReported) {
  StandinProcess sql(Database(GetParam()));
  MonitorStandinProcess monitor({}, served.dir());
  PublishSigned(kRelease1);
  ConfigureCompanion(sql, monitor);

  const RunResult run = Tick();
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(fakes::ReadWholeFile(Executable()), kRelease1);
  EXPECT_EQ(fs::status(Executable()).permissions(), fs::perms(0755));
  EXPECT_EQ(CompanionFiles(), std::vector<std::string>{"Trv_Orlin"}) << "temporaries left";
  const std::string unit = fakes::ReadWholeFile(UnitFile());
  EXPECT_NE(unit.find("Description=Tarvick Orlin\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"" + Executable() + "\"\n"), std::string::npos) << unit;
  const std::vector<std::string> calls = systemd->Records();
  const auto at = [&](const std::string& record) {
    return std::find(calls.begin(), calls.end(), record) - calls.begin();
  };
  // Written, read by the manager, enabled, then started: in that order.
  EXPECT_LT(at("CALL Reload"), at("ENABLED OrlinMain.service multi-user.target"));
  EXPECT_LT(at("ENABLED OrlinMain.service multi-user.target"),
            at("CALL StartUnit OrlinMain.service replace"));
  EXPECT_LT(at("CALL StartUnit OrlinMain.service replace"), static_cast<long>(calls.size()));
  EXPECT_TRUE(systemd->WaitForRecord("STATE OrlinMain.service active running running"));
  EXPECT_TRUE(fs::is_symlink(systemd->unit_dir() + "/multi-user.target.wants/OrlinMain.service"));

  EXPECT_NE(run.err.find(Event("Orlin Start")), std::string::npos) << run.err;
  EXPECT_EQ(
      sql.QueryScalar("StockHollow",
                      "select count(*) from StockHollow.dbo.T0245 where C004 = 'Orlin Start'"),
      "1");
  EXPECT_EQ(CompanionReports(monitor), std::vector<std::string>{Report("", "00")});
}

INSTANTIATE_TEST_SUITE_P(Transports, MissingCompanion, ::testing::Values("1", "2"),
                         [](const auto& info) {
                           return info.param == "1" ? std::string("Socket") : std::string("Http");
                         });

// --- A companion installed but not running: the run path brings it back ---

struct NotRunningCase {
  const char* name;
  std::string key, value;  // how the unit was left, a key of the stand-in's script
  std::string call;        // what brings it back
};
void PrintTo(const NotRunningCase& c, std::ostream* os) { *os << c.name; }

class NotRunning : public CompanionEndToEnd,
                   public ::testing::WithParamInterface<NotRunningCase> {};

TEST_P(NotRunning, IsStartedOrResumedWithoutADownload) {
  StandinProcess sql(Database("1"));
  MonitorStandinProcess monitor({}, served.dir());
  PublishSigned(kRelease1);
  ConfigureCompanion(sql, monitor);
  RunResult run = Tick();
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t fetches = ExecutableFetches(monitor);
  const size_t calls = Count(systemd->Records(), GetParam().call);

  systemd->Set("OrlinMain.service", GetParam().key, GetParam().value);
  run = Tick("2024-03-15 09:10");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Count(systemd->Records(), GetParam().call), calls + 1);
  EXPECT_TRUE(systemd->WaitForRecord("STATE OrlinMain.service active running running"));
  EXPECT_EQ(ExecutableFetches(monitor), fetches);
  EXPECT_NE(run.err.find(Event("Orlin Start")), std::string::npos) << run.err;
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "00"), Report("", "00")}));
}

INSTANTIATE_TEST_SUITE_P(
    States, NotRunning,
    ::testing::Values(NotRunningCase{"Stopped", "active-state", "inactive",
                                     "CALL StartUnit OrlinMain.service replace"},
                      NotRunningCase{"Failed", "active-state", "failed",
                                     "CALL StartUnit OrlinMain.service replace"},
                      NotRunningCase{"Frozen", "freezer-state", "frozen",
                                     "CALL ThawUnit OrlinMain.service"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Downloads that must not be installed ---

struct RefusalCase {
  const char* name;
  bool tampered;    // the body changed after signing; otherwise no signature is published
  std::string why;  // the journal's reason
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedDownload : public CompanionEndToEnd,
                        public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void PublishRefused(const std::string& body) {
    Publish(body, GetParam().tampered ? std::optional(kRelease1) : std::nullopt);
  }
};

TEST_P(RefusedDownload, InstallsNothingAndLeavesTheExecutableInPlaceUntouched) {
  StandinProcess sql(Database("1"));
  MonitorStandinProcess monitor({}, served.dir());
  ConfigureCompanion(sql, monitor);
  const std::string refused = "ardenkeep: download of http://" + monitor.http_host() +
                              "/Ardenkeep/Trv_Orlin refused: " + GetParam().why;

  // Nothing installed yet: nothing gets installed.
  PublishRefused(kRelease1 + "rm -rf /\n");
  RunResult run = Tick();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(refused), std::string::npos) << run.err;
  EXPECT_TRUE(CompanionFiles().empty());
  EXPECT_FALSE(fs::exists(UnitFile()));
  EXPECT_EQ(StartCalls(), 0u);
  EXPECT_NE(run.err.find(Event("Orlin DownLoad실패로 Install 할 수 없음")), std::string::npos)
      << run.err;
  EXPECT_EQ(CompanionReports(monitor), std::vector<std::string>{Report("", "10")});

  // Installed from a good release; an update to a refused one keeps it and starts it again.
  PublishSigned(kRelease1);
  run = Tick("2024-03-15 09:10");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(fakes::ReadWholeFile(Executable()), kRelease1);
  const fs::file_time_type installed_at = fs::last_write_time(Executable());

  PublishRefused(kRelease2);
  ASSERT_EQ(ConfigSet("CompanionUpdate", "1").status, 0);
  run = Tick("2024-03-15 09:20");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(refused), std::string::npos) << run.err;
  EXPECT_EQ(fakes::ReadWholeFile(Executable()), kRelease1);
  EXPECT_EQ(fs::last_write_time(Executable()), installed_at);
  EXPECT_EQ(fs::status(Executable()).permissions(), fs::perms(0755));
  EXPECT_EQ(CompanionFiles(), std::vector<std::string>{"Trv_Orlin"}) << "temporaries left";
  EXPECT_EQ(StopCalls(), 1u);
  EXPECT_EQ(StartCalls(), 2u);
  EXPECT_NE(run.err.find(Event("Orlin Down실패-->기존파일로 Start")), std::string::npos) << run.err;
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "10"), Report("", "00"), Report("", "11")}));
  // Not carried out: the directive stays for the next tick.
  EXPECT_EQ(Entry("CompanionUpdate"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, RefusedDownload,
    ::testing::Values(RefusalCase{"Tampered", true,
                                  "the file does not match the SHA-512 of its signed manifest"},
                      RefusalCase{"Unsigned", false, "its signature http://"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Directives: carried out once, then the run path ---

struct DirectiveCase {
  const char* name;
  std::string key, value;
  std::string logged;
  std::string installed;  // the executable afterwards
};
void PrintTo(const DirectiveCase& c, std::ostream* os) { *os << c.name; }

class Directive : public CompanionEndToEnd, public ::testing::WithParamInterface<DirectiveCase> {};

TEST_P(Directive, IsCarriedOutOnceAndTheNextTickFollowsTheRunPath) {
  const DirectiveCase& c = GetParam();
  StandinProcess sql(Database("2"));
  MonitorStandinProcess monitor({}, served.dir());
  PublishSigned(kRelease1);
  ConfigureCompanion(sql, monitor);
  RunResult run = Tick();
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(StartCalls(), 1u);

  PublishSigned(kRelease2, 2);
  const RunResult set = ConfigSet(c.key, c.value);
  ASSERT_EQ(set.status, 0) << set.err;
  run = Tick("2024-03-15 09:10");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(StopCalls(), 1u);
  EXPECT_EQ(StartCalls(), 2u);
  EXPECT_EQ(fakes::ReadWholeFile(Executable()), c.installed);
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "00"), Report("3", "00")}));
  EXPECT_NE(run.err.find(Event(c.logged)), std::string::npos) << run.err;
  EXPECT_EQ(Entry("CompanionUpdate"), std::nullopt);
  EXPECT_EQ(Entry("CompanionDirective"), std::nullopt);

  // Running and no directive: nothing fetched, stopped or started; the report says all is well.
  const size_t fetches = ExecutableFetches(monitor);
  run = Tick("2024-03-15 09:20");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ExecutableFetches(monitor), fetches);
  EXPECT_EQ(StopCalls(), 1u);
  EXPECT_EQ(StartCalls(), 2u);
  EXPECT_EQ(run.err.find("ardenkeep: Orlin"), std::string::npos) << run.err;
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "00"), Report("3", "00"), Report("", "00")}));
}

INSTANTIATE_TEST_SUITE_P(Directives, Directive,
                         ::testing::Values(DirectiveCase{"UpdateFlag", "CompanionUpdate", "1",
                                                         "Orlin Start", kRelease2},
                                           DirectiveCase{"UpdateCode", "CompanionDirective", "1",
                                                         "Orlin Start", kRelease2},
                                           DirectiveCase{"Restart", "CompanionDirective", "2",
                                                         "Orlin ReStart", kRelease1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A service manager in trouble never makes the installed companion look missing ---

class ManagerInTrouble : public CompanionEndToEnd,
                         public ::testing::WithParamInterface<std::string> {};

TEST_P(ManagerInTrouble, LeavesTheCompanionAsItIsAndReports34UntilItIsBack) {
  StandinProcess sql(Database("1"));
  MonitorStandinProcess monitor({}, served.dir());
  PublishSigned(kRelease1);
  ConfigureCompanion(sql, monitor);
  RunResult run = Tick();
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(systemd->WaitForRecord("STATE OrlinMain.service active running running"));
  const fs::file_time_type installed_at = fs::last_write_time(Executable());
  const std::string unit = fakes::ReadWholeFile(UnitFile());
  const size_t fetches = ExecutableFetches(monitor);

  // A new release and an update directive wait while the manager is gone or hung.
  PublishSigned(kRelease2);
  ASSERT_EQ(ConfigSet("CompanionUpdate", "1").status, 0);
  systemd->SetBus(GetParam());
  const auto began = std::chrono::steady_clock::now();
  run = Tick("2024-03-15 09:10");
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(fakes::ReadWholeFile(Executable()), kRelease1);
  EXPECT_EQ(fs::last_write_time(Executable()), installed_at);
  EXPECT_EQ(fakes::ReadWholeFile(UnitFile()), unit);
  EXPECT_EQ(ExecutableFetches(monitor), fetches);
  EXPECT_EQ(CompanionFiles(), std::vector<std::string>{"Trv_Orlin"});
  EXPECT_NE(run.err.find(Event("Orlin 서비스관리자를 열수 없음")), std::string::npos) << run.err;
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "00"), Report("", "34")}));
  EXPECT_EQ(Entry("CompanionUpdate"), "1");

  // The manager back: the update is carried out then.
  systemd->SetBus("serve");
  run = Tick("2024-03-15 09:20");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fakes::ReadWholeFile(Executable()), kRelease2);
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "00"), Report("", "34"), Report("3", "00")}));
  EXPECT_EQ(Entry("CompanionUpdate"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Manager, ManagerInTrouble, ::testing::Values("leave", "hang"),
                         [](const auto& info) {
                           return info.param == "leave" ? std::string("LeftTheBus")
                                                        : std::string("Hung");
                         });

// --- Installed, but its executable deleted: fetched again (verified) and started ---

TEST_F(CompanionEndToEnd, ADeletedExecutableIsFetchedAgainVerifiedAndStarted) {
  StandinProcess sql(Database("1"));
  MonitorStandinProcess monitor({}, served.dir());
  PublishSigned(kRelease1);
  ConfigureCompanion(sql, monitor);
  RunResult run = Tick();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string unit = fakes::ReadWholeFile(UnitFile());
  fs::remove(Executable());
  // Its program gone, the service failed.
  systemd->Set("OrlinMain.service", "active-state", "failed");
  const size_t starts = StartCalls();

  // An unsigned release is refused: nothing to start, told as for a missing companion.
  Publish(kRelease2, std::nullopt);
  run = Tick("2024-03-15 09:10");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(CompanionFiles().empty());
  EXPECT_EQ(StartCalls(), starts);
  EXPECT_NE(run.err.find(Event("Orlin DownLoad실패로 Install 할 수 없음")), std::string::npos)
      << run.err;

  PublishSigned(kRelease2);
  run = Tick("2024-03-15 09:20");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fakes::ReadWholeFile(Executable()), kRelease2);
  EXPECT_EQ(fs::status(Executable()).permissions(), fs::perms(0755));
  EXPECT_EQ(fakes::ReadWholeFile(UnitFile()), unit);
  EXPECT_EQ(systemd->RecordsWith("CALL EnableUnitFiles").size(), 1u) << "installed again";
  EXPECT_EQ(StartCalls(), starts + 1);
  EXPECT_TRUE(systemd->WaitForRecord("STATE OrlinMain.service active running running"));
  EXPECT_NE(run.err.find(Event("Orlin Start")), std::string::npos) << run.err;
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "00"), Report("", "10"), Report("", "00")}));
}

// --- A hostile or broken web host costs a tick little, and its backups nothing ---

// The first tick on a Friday after the built-in schedule's 17:00: a full backup is due.
constexpr char kBackupTick[] = "2024-03-15 17:30";
constexpr char kBackupFile[] = "backup/StockHollow(20240315).ful";

TEST_F(CompanionEndToEnd, AReplayedOlderReleaseIsRefusedAndTheInstalledOneStarted) {
  StandinProcess sql(Database("1"));
  MonitorStandinProcess monitor({}, served.dir());
  ConfigureCompanion(sql, monitor);
  PublishSigned(kRelease2, 2);
  RunResult run = Tick();
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(fakes::ReadWholeFile(Executable()), kRelease2);
  EXPECT_EQ(fakes::ReadWholeFile(home.File("Ardenkeep.releases")), "Trv_Orlin=2\n");

  // Someone on the path serves release 1 again, signed as it was in its day.
  PublishSigned(kRelease1, 1);
  ASSERT_EQ(ConfigSet("CompanionUpdate", "1").status, 0);
  run = Tick(kBackupTick);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("ardenkeep: download of http://" + monitor.http_host() +
                         "/Ardenkeep/Trv_Orlin refused: older release: release 1 is offered and "
                         "release 2 was installed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(fakes::ReadWholeFile(Executable()), kRelease2);
  EXPECT_EQ(ExecutableFetches(monitor), 1u) << "the older file itself was fetched";
  EXPECT_NE(run.err.find(Event("Orlin Down실패-->기존파일로 Start")), std::string::npos) << run.err;
  EXPECT_EQ(CompanionReports(monitor),
            (std::vector<std::string>{Report("", "00"), Report("", "11")}));
  EXPECT_EQ(fakes::ReadWholeFile(home.File("Ardenkeep.releases")), "Trv_Orlin=2\n");
  EXPECT_TRUE(fs::exists(home.File(kBackupFile))) << run.err;
}

TEST_F(CompanionEndToEnd, AGigabyteBodyIsCutAtCompanionMaxBytesWithoutFillingMemory) {
  StandinProcess sql(Database("1"));
  MonitorStandinProcess monitor({"big-path=/Ardenkeep/Trv_Orlin", "big-bytes=1073741824"},
                                served.dir());
  ConfigureCompanion(sql, monitor);
  PublishSigned(kRelease1);  // the signed part is fine; the file is a gigabyte

  const RunResult run = Tick(kBackupTick);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("/Ardenkeep/Trv_Orlin refused: it is larger than CompanionMaxBytes "
                         "(268435456 bytes)"),
            std::string::npos)
      << run.err;
  // Streamed to the disk: the 256 MiB it took never sat in memory.
  EXPECT_LT(run.peak_memory_kb, 200 * 1024);
  EXPECT_TRUE(CompanionFiles().empty()) << "a temporary is left";
  EXPECT_NE(run.err.find(Event("Orlin DownLoad실패로 Install 할 수 없음")), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(home.File(kBackupFile))) << run.err;
}

TEST_F(CompanionEndToEnd, ADrippingHostHoldsTheTickAtMostTheDownloadsTimeLimit) {
  StandinProcess sql(Database("2"));
  // A byte every 50 ms completes each header line well within the idle limit, so only the
  // overall limit ends the download: the signature and the manifest arrive in about 20 s, the
  // file would take some 1000 s. The probe and the reports are answered at once.
  MonitorStandinProcess monitor({"http=drip", "drip-ms=50", "http-scope=files"}, served.dir());
  ConfigureCompanion(sql, monitor);
  PublishSigned(kRelease1 + std::string(20000, '#'));

  const auto start = std::chrono::steady_clock::now();
  const RunResult run = Tick(kBackupTick);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("not done within"), std::string::npos) << run.err;
  EXPECT_GE(took, std::chrono::seconds(120));
  // The rest of the tick (start, backup, reports) takes seconds, not another download's worth.
  EXPECT_LT(took, std::chrono::seconds(180));
  EXPECT_FALSE(fs::exists(Executable()));
  EXPECT_EQ(CompanionReports(monitor), std::vector<std::string>{Report("", "10")});
  EXPECT_TRUE(fs::exists(home.File(kBackupFile))) << run.err;
}

}  // namespace
}  // namespace ardenkeep

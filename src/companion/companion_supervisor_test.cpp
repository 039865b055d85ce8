/*
 * Tests CompanionSupervision against fakes: a fake service manager behind ServiceControlHelpers, a
 * fake download host behind VerifiedDownload with a verifier that accepts the signature "signed",
 * the real file system wrapped so that writes to chosen paths fail, and a recording event log and
 * report sender. The fixture puts an "old" executable in place; Directive writes the settings keys
 * and Publish serves a file with its manifest and signature. Each test runs one or more
 * supervision steps and compares the logged events, the reports, the fake manager's calls and the
 * files with what the path through SuperviseCompanion must give.
 */
#include "companion/companion_supervisor.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/native_file_system.h"
#include "settings/settings.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/fake_file_downloader.h"
#include "testing/fakes/fake_service_control.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/recording_program_log.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_signing_key.h"

namespace ardenkeep {
namespace {

using ms = std::chrono::milliseconds;
using Report = fakes::RecordingReportSender::Report;
using fakes::FakeClock;

// Accepts exactly the signature "signed": the verification itself is tested on its own.
// Publish() offers a file with its manifest and that signature.
class AcceptingVerifier : public SignatureVerifier {
 public:
  // An empty result means accepted; any other text is the reason for refusing the download.
  std::string Verify(const std::string&, const std::string&, const std::string& sig) override {
    return sig == "signed" ? "" : "bad signature";
  }
};

// One way to make StartServiceAndWait end with each start code, applied to the fake once the
// operations before the start are done.
struct StartScript {
  // The code StartServiceAndWait is meant to return once `apply` has changed the fake.
  int start_code;
  std::function<void(fakes::FakeServiceControl&)> apply;
};

// One script per row of the outcome tables, in the same order. The comma in the first two scripts
// joins both assignments in one statement: a stopped companion whose start finishes after some
// time gives 0, and one whose start has no duration gives 1.
std::vector<StartScript> StartScripts() {
  using F = fakes::FakeServiceControl;
  return {
      {0,
       [](F& s) {
         s.status = {scm::kStopped, 0}, s.start = {ms{3000}, 0};
       }},
      {1,
       [](F& s) {
         s.status = {scm::kStopped, 0}, s.start = {std::nullopt, 0};
       }},
      {2,
       [](F& s) {
         s.status = {scm::kStartPending, 0};
       }},
      {-1, [](F& s) { s.installed = false; }},
      {-2, [](F& s) { s.manager_opens = false; }},
      {-3,
       [](F& s) {
         s.status = {77, 0};
       }},
      {-4, [](F& s) { s.queries_before_failure = 0; }},
  };
}

class SupervisorTest : public ::testing::Test {
 protected:
  // An installed companion has its executable in place.
  SupervisorTest() {
    // Reported puts this code in the second field of every expected report.
    state.CustomerCode = "C-77";
    // An installed companion starts with the executable "old", so a test can tell whether it was
    // replaced by the served "new".
    fakes::WriteWholeFile(dir.File("Trv_Orlin"), "old");
  }

  // Each call builds a new supervisor on the same fakes, settings file and download, so a
  // directive or a download pause set by one step is seen by the next supervisor. The Linux names
  // give the executable "Trv_Orlin" with no suffix.
  CompanionSupervision Supervisor(CompanionNames names = kLinuxCompanionNames) {
    return CompanionSupervision(CompanionParts{services, download, fs, settings, log, reports,
                                               state, std::move(names), dir.dir(), &diagnostics});
  }
  // Three files per download: the body, a manifest naming the last path segment (for
  // "/Ardenkeep/Trv_Orlin" that is "Trv_Orlin") at version 1, and the accepted signature. A fetch
  // therefore counts three host requests.
  void Publish(const std::string& path, const std::string& body) {
    host.files[path] = body;
    host.files[path + ".manifest"] =
        fakes::ReleaseManifestText(path.substr(path.rfind('/') + 1), 1, body);
    host.files[path + ".sig"] = "signed";
  }
  void Serve() { Publish("/Ardenkeep/Trv_Orlin", "new"); }
  // An empty argument leaves its key unwritten, so "no update flag" means the key is absent, not
  // empty.
  void Directive(const std::string& update, const std::string& code) {
    if (!update.empty()) settings.Write("Ardenkeep", "CompanionUpdate", update);
    if (!code.empty()) settings.Write("Ardenkeep", "CompanionDirective", code);
  }
  // Applies `script` once the `n`th manager handle has been closed.
  void AfterManagerClosed(int n, const std::function<void(fakes::FakeServiceControl&)>& script) {
    // Held by shared_ptr so that every copy of the hook counts on one counter.
    auto closed = std::make_shared<int>(0);
    scm.on_call = [this, n, closed, script](const std::string& call) {
      // Equality, not a threshold: the script runs only once, at the `n`th close, and later closes
      // leave it alone.
      if (call == "Close(manager)" && ++*closed == n) script(scm);
    };
  }
  // The single report a step sends, with kind "5" as the report sender records it for a command
  // report.
  std::vector<Report> Reported(const std::string& code, const std::string& command = "") {
    return {{"5", "C-77", "", "", code, command}};
  }
  // The single event that LogEvent("", text) leaves in the recording log.
  std::vector<std::string> Logged(const std::string& text) { return {"LogEvent |" + text}; }
  // The log's calls of one kind, in order, without their prefix where `strip` says so.
  std::vector<std::string> Calls(const std::string& prefix, bool strip) const {
    std::vector<std::string> out;
    for (const auto& call : log_calls)
      if (call.starts_with(prefix)) out.push_back(strip ? call.substr(prefix.size()) : call);
    return out;
  }
  // Events keep their prefix to compare with Logged; file-log lines are stripped to their text.
  std::vector<std::string> Events() const { return Calls("LogEvent ", false); }
  std::vector<std::string> FileLines() const { return Calls("WriteFileLog ", true); }
  // True if the fake manager recorded this call at any point in the step.
  bool Sent(const std::string& call) const {
    return std::find(scm.calls.begin(), scm.calls.end(), call) != scm.calls.end();
  }

  // Members are initialised in declaration order, so each is declared after the ones it is built
  // from: dir before settings and releases, native before fs, clock before scm, log_calls before
  // log.
  fakes::TempDir dir;
  NativeFileSystem native;
  // Writes to a path placed in fail_writes fail; everything else goes to the real directory.
  fakes::FaultyFileSystem fs{native};
  SettingsFile settings{fs, dir.dir()};
  FakeClock clock;
  fakes::FakeServiceControl scm{clock};
  std::vector<std::string> log_calls;
  // Every call on the log, whatever its kind, lands in log_calls as text.
  fakes::RecordingProgramLog log{[this](const std::string& call) { log_calls.push_back(call); }};
  ServiceControlHelpers services{scm, clock, log};
  fakes::FakeFileDownloader host;
  AcceptingVerifier verifier;
  InstalledReleases releases{fs, dir.File(kInstalledReleasesFileName)};
  VerifiedDownload download{host, fs, verifier, clock, releases, {"key", 1 << 20}, nullptr};
  fakes::RecordingReportSender reports;
  ServiceState state;
  std::ostringstream diagnostics;
};

// Checks all 28 rows (seven start codes, four tables) against the literal text, so any edit to a
// message or code shows. In table D every row but 0 and 1 repeats table A.
TEST(CompanionTables, EveryRowByteForByte) {
  const std::vector<std::tuple<int, tErrState, tErrState, tErrState, tErrState>> rows = {
      {0,
       {"Orlin Start", "00"},
       {"Orlin Down실패-->기존파일로 Start", "11"},
       {"Orlin StopX-->기존파일로 Start", "21"},
       {"Orlin ReStart", "00"}},
      {1,
       {"Orlin Start실패", "02"},
       {"Orlin Down실패-->Start실패", "12"},
       {"Orlin StopX-->기존파일로 Start실패", "22"},
       {"Orlin ReStart실패", "03"}},
      {2,
       {"Orlin 서비스를 재계할 상태가 아님", "53"},
       {"Orlin Down실패-->서비스를 재계할 상태가 아님", "16"},
       {"Orlin StopX-->서비스를 재계할 상태가 아님", "27"},
       {"Orlin 서비스를 재계할 상태가 아님", "53"}},
      {-1,
       {"Orlin 서비스가 존재하지 않음", "54"},
       {"Orlin Down실패-->서비스가 존재하지 않음", "13"},
       {"Orlin StopX-->서비스가 존재하지 않음", "23"},
       {"Orlin 서비스가 존재하지 않음", "54"}},
      {-2,
       {"Orlin SCM 접속할 수 없음", "34"},
       {"Orlin Down실패-->SCM 접속할 수 없음", "18"},
       {"Orlin StopX-->SCM 접속할 수 없음", "28"},
       {"Orlin SCM 접속할 수 없음", "34"}},
      {-3,
       {"Orlin SCM Open못함", "33"},
       {"Orlin Down실패-->서비스관리자Open못함", "14"},
       {"Orlin StopX-->SCM Open못함", "24"},
       {"Orlin SCM Open못함", "33"}},
      {-4,
       {"Orlin 상태쿼리실패-->Start실패", "35"},
       {"Orlin Down실패-->상태쿼리실패", "17"},
       {"Orlin StopX-->상태쿼리실패", "29"},
       {"Orlin 상태쿼리실패-->Start실패", "35"}},
  };
  // code is the start code; a to d are the expected rows of the four tables in header order.
  for (const auto& [code, a, b, c, d] : rows) {
    EXPECT_EQ(PlainStartOutcome(code), a) << code;
    EXPECT_EQ(DownloadFailedStartOutcome(code), b) << code;
    EXPECT_EQ(StopFailedStartOutcome(code), c) << code;
    EXPECT_EQ(RestartOutcome(code), d) << code;
  }
}

// Each table reached through its path on the fake manager, one row per start code.
TEST_F(SupervisorTest, EachPathReachesItsTableForEveryStartCode) {
  // One directive path and the table its final start is reported with.
  struct Path {
    std::string name;
    std::string update, code;  // the directive
    bool running_and_stop_refused;
    std::function<tErrState(int)> table;
    bool command_on_success;
  };
  // Run has no directive and reaches A. An update flag with nothing published fails the download
  // and starts the executable in place (B). Directive code "1" is also an update: a running
  // companion that refuses to stop reaches C. Code "2" restarts (D), and only D sets command "3"
  // on success.
  const std::vector<Path> paths = {
      {"run (A)", "", "", false, PlainStartOutcome, false},
      {"update, download failed (B)", "1", "", false, DownloadFailedStartOutcome, false},
      {"update, stop failed (C)", "", "1", true, StopFailedStartOutcome, false},
      {"restart (D)", "", "2", false, RestartOutcome, true},
  };
  for (const Path& path : paths) {
    for (const StartScript& script : StartScripts()) {
      SCOPED_TRACE(path.name + ", start code " + std::to_string(script.start_code));
      {
        // A fresh fake per row, so a script that broke the manager or the service cannot leak into
        // the next row.
        fakes::FakeServiceControl fresh(clock);
        // The companion is stopped (or running, for a refused stop) when the step begins.
        fresh.status = {path.running_and_stop_refused ? scm::kRunning : scm::kStopped, 0};
        fresh.stop_refused = path.running_and_stop_refused;
        auto closed = std::make_shared<int>(0);
        // The script must take effect just before the start. A stopped companion costs one manager
        // handle, the state query; a running one costs three: the state query, the query in
        // StopCompanionIfRunning and the stop.
        const int after = path.running_and_stop_refused ? 3 : 1;  // state, is-running, stop
        fresh.on_call = [&fresh, closed, after, &script](const std::string& call) {
          if (call == "Close(manager)" && ++*closed == after) script.apply(fresh);
        };
        ServiceControlHelpers fresh_services(fresh, clock, log);
        // A successful restart clears the directive but a failed row leaves it, so the file is
        // removed to start each row with only its own directive.
        std::filesystem::remove(settings.path());
        Directive(path.update, path.code);
        reports.reports.clear();
        log_calls.clear();
        CompanionSupervision(CompanionParts{fresh_services, download, fs, settings, log, reports,
                                            state, kLinuxCompanionNames, dir.dir(), nullptr})
            .SuperviseCompanion();
        const tErrState row = path.table(script.start_code);
        EXPECT_EQ(Events(), Logged(row.Msg));
        // Expected command: "3" only when the restart path reports "00".
        const std::string command = path.command_on_success && row.Code == "00" ? "3" : "";
        EXPECT_EQ(reports.reports, Reported(row.Code, command));
        EXPECT_EQ(state.CompanionCommand, command);
        // Whatever the start code, every manager handle opened during the step has been closed.
        EXPECT_EQ(fresh.open_handles(), 0);
      }
    }
  }
}

// A service that is not installed takes the install path and never looks at the directive.
TEST_F(SupervisorTest, MissingCompanionWhoseDownloadFailsIsReportedAndTriedAgain) {
  scm.installed = false;
  Directive("", "2");  // whatever the directive
  auto supervisor = Supervisor();
  supervisor.SuperviseCompanion();
  EXPECT_EQ(Events(), Logged("Orlin DownLoad실패로 Install 할 수 없음"));
  EXPECT_EQ(reports.reports, Reported("10"));
  supervisor.SuperviseCompanion();
  // The next step reports the failure again.
  EXPECT_EQ(reports.reports.size(), 2u);
  // The directive was not followed, so it is not cleared.
  EXPECT_EQ(ReadCompanionDirective(settings).DirectiveCode, "2");
}

// Not installed, executable served: it is downloaded over "old", the service created with the
// Linux names and the full executable path, and started.
TEST_F(SupervisorTest, MissingCompanionIsDownloadedInstalledAndStarted) {
  scm.installed = false;
  scm.start = {ms{2000}, 0};
  Serve();
  Supervisor().SuperviseCompanion();
  ASSERT_EQ(scm.created.size(), 1u);
  EXPECT_EQ(scm.created[0].name, "OrlinMain");
  EXPECT_EQ(scm.created[0].display_name, "Tarvick Orlin");
  EXPECT_EQ(scm.created[0].executable, dir.File("Trv_Orlin"));
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("Trv_Orlin")), "new");
  EXPECT_EQ(FileLines(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Events(), Logged("Orlin Start"));
  EXPECT_EQ(reports.reports, Reported("00"));  // installed, not updated: no command code
  EXPECT_EQ(state.CompanionCommand, "");
  EXPECT_EQ(scm.open_handles(), 0);
}

// The clock never moves. The first step fails its download; the second, after the file is served,
// does not ask the host again and repeats "10".
TEST_F(SupervisorTest, AFailedDownloadIsTriedAgainWithinTheHourOnlyForAnUpdateDirective) {
  scm.installed = false;
  scm.start = {ms{2000}, 0};
  Supervisor().SuperviseCompanion();  // nothing published yet
  const size_t asked = host.requests.size();
  Serve();
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(host.requests.size(), asked) << "the host was asked again within the hour";
  EXPECT_EQ(reports.reports, (std::vector<Report>{Reported("10")[0], Reported("10")[0]}));

  // An update flag lifts the pause at once. The service is still missing, so it is installed
  // rather than updated: the report has no command and the directive is not cleared.
  Directive("1", "");
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("Trv_Orlin")), "new");
  EXPECT_EQ(reports.reports.back(), Reported("00")[0]);
}

// A refused create makes InstallService give 3, which reports "01".
TEST_F(SupervisorTest, InstallFailuresHaveTheirOwnCodes) {
  Serve();
  scm.installed = false;
  scm.create_refused = true;
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(Events(), Logged("Orlin 설치실패"));
  EXPECT_EQ(reports.reports, Reported("01"));

  log_calls.clear();
  reports.reports.clear();
  // The state query still opens the manager; the install's open then fails, InstallService gives 2
  // and the report is "31".
  AfterManagerClosed(1, [](fakes::FakeServiceControl& s) { s.manager_opens = false; });
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(Events(), Logged("Orlin SCM OpenX-->설치실패"));
  EXPECT_EQ(reports.reports, Reported("31"));
}

// The fake starts out running. With no directive the step sends no start, logs nothing (the
// message is empty) and still reports "00".
TEST_F(SupervisorTest, RunningCompanionOnTheRunPathReportsWithoutLogging) {
  Supervisor().SuperviseCompanion();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(reports.reports, Reported("00"));
  EXPECT_FALSE(Sent("StartService"));
}

// A running companion is stopped first, since its executable must not be replaced while it runs;
// success then sets command "3" and clears the directive.
TEST_F(SupervisorTest, UpdateStopsDownloadsAndStartsTheNewExecutable) {
  fakes::WriteWholeFile(dir.File("Trv_Orlin"), "old");
  Serve();
  scm.stop = {ms{3000}, 0};
  scm.start = {ms{2000}, 0};
  Directive("1", "");
  Supervisor().SuperviseCompanion();
  EXPECT_TRUE(Sent("ControlService(1)"));
  EXPECT_TRUE(Sent("StartService"));
  EXPECT_TRUE(scm.created.empty());  // an update never creates
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("Trv_Orlin")), "new");
  EXPECT_EQ(Events(), Logged("Orlin Start"));
  EXPECT_EQ(reports.reports, Reported("00", "3"));
  EXPECT_FALSE(ReadCompanionDirective(settings).Present);  // carried out: cleared
}

// Directive code "1" on a companion that stops; nothing is published, so the update's failed
// download starts "old" and reports "11". Not "00", so the directive is kept.
TEST_F(SupervisorTest, UpdateWithAFailedDownloadStartsTheExecutableInPlaceAndIsRetried) {
  fakes::WriteWholeFile(dir.File("Trv_Orlin"), "old");
  scm.stop = {ms{1000}, 0};
  scm.start = {ms{1000}, 0};
  Directive("", "1");
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("Trv_Orlin")), "old");
  EXPECT_EQ(Events(), Logged("Orlin Down실패-->기존파일로 Start"));
  EXPECT_EQ(reports.reports, Reported("11"));
  EXPECT_EQ(ReadCompanionDirective(settings).DirectiveCode, "1");  // stays for the next tick
}

// The refused stop means no download is tried at all. Starting the companion that is still running
// gives start code 0, hence row "21".
TEST_F(SupervisorTest, UpdateThatCannotStopLeavesTheCompanionRunning) {
  scm.stop_refused = true;
  Serve();
  Directive("1", "");
  Supervisor().SuperviseCompanion();
  EXPECT_TRUE(host.requests.empty());
  EXPECT_EQ(Events(), Logged("Orlin StopX-->기존파일로 Start"));
  EXPECT_EQ(reports.reports, Reported("21"));
  EXPECT_EQ(scm.Current().CurrentState, scm::kRunning);
}

// A paused companion is not running, so StopCompanionIfRunning succeeds without a stop; the start
// then continues it, seen as ControlService(3) on the fake.
TEST_F(SupervisorTest, RestartOfAPausedCompanionContinuesIt) {
  scm.status = {scm::kPaused, 0};
  scm.resume = {ms{1000}, 0};
  Directive("", "2");
  Supervisor().SuperviseCompanion();
  EXPECT_FALSE(Sent("ControlService(1)"));
  EXPECT_TRUE(Sent("ControlService(3)"));
  EXPECT_EQ(Events(), Logged("Orlin ReStart"));
  EXPECT_EQ(reports.reports, Reported("00", "3"));
}

// If no stop was sent, `stop` equals end, which lies after `start`, so the order check fails too.
TEST_F(SupervisorTest, RestartStopsARunningCompanionFirst) {
  scm.stop = {ms{2000}, 0};
  scm.start = {ms{2000}, 0};
  Directive("", "2");
  Supervisor().SuperviseCompanion();
  const auto stop = std::find(scm.calls.begin(), scm.calls.end(), "ControlService(1)");
  const auto start = std::find(scm.calls.begin(), scm.calls.end(), "StartService");
  ASSERT_NE(start, scm.calls.end());
  EXPECT_LT(stop, start);
  EXPECT_EQ(reports.reports, Reported("00", "3"));
}

// A stop with no duration never completes, so StopServiceAndWait fails; the restart path reports
// "04" and sets no command.
TEST_F(SupervisorTest, RestartWhoseStopFailsSaysSo) {
  scm.stop = {std::nullopt, 0};
  Directive("", "2");
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(Events(), Logged("Orlin Stop실패!!!"));
  EXPECT_EQ(reports.reports, Reported("04"));
  EXPECT_EQ(state.CompanionCommand, "");
}

// Stop pending is neither stopped nor running: run starts it at once, restart skips the stop as
// not running; both get start code 2, and row 2 is "53" in tables A and D alike. Status is set
// again for the second pass after the first pass's start.
TEST_F(SupervisorTest, PendingCompanionOnRunOrRestartPathGives53) {
  for (const char* code : {"", "2"}) {
    scm.status = {scm::kStopPending, 0};
    std::filesystem::remove(settings.path());
    Directive("", code);
    reports.reports.clear();
    Supervisor().SuperviseCompanion();
    EXPECT_EQ(reports.reports, Reported("53")) << code;
  }
}

// Both an update flag and a restart code are set, yet a failed manager open, status 12 and a
// failed state query each decide the step first.
TEST_F(SupervisorTest, TheFirstQueryDecidesBeforeAnyDirective) {
  Directive("1", "2");
  scm.manager_opens = false;
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(Events(), Logged("Orlin 서비스관리자를 열수 없음"));
  EXPECT_EQ(reports.reports, Reported("34"));

  scm.manager_opens = true;
  scm.status = {12, 0};
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(Events().back(), "LogEvent |Orlin 알수없는 에러");
  EXPECT_EQ(reports.reports.back(), Reported("52")[0]);

  scm.queries_before_failure = 0;
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(Events().back(), "LogEvent |Orlin 상태쿼리실패");
  EXPECT_EQ(reports.reports.back(), Reported("35")[0]);
  // None of these steps followed the directive, so it is still there.
  EXPECT_TRUE(ReadCompanionDirective(settings).Present);
}

// A manager that does not answer says nothing about whether the companion is installed: the
// companion in place is never downloaded over, created again or stopped, whatever the directive.
TEST_F(SupervisorTest, AManagerThatDoesNotAnswerIsNeverTakenForAMissingCompanion) {
  // manager_answers false gives the same "34" as a manager that cannot be opened, for every
  // directive.
  Serve();
  for (const auto& [update, code] :
       std::vector<std::pair<std::string, std::string>>{{"", ""}, {"1", ""}, {"", "2"}}) {
    SCOPED_TRACE("directive " + update + "/" + code);
    std::filesystem::remove(settings.path());
    Directive(update, code);
    log_calls.clear();
    reports.reports.clear();
    scm.manager_answers = false;
    Supervisor().SuperviseCompanion();
    EXPECT_EQ(Events(), Logged("Orlin 서비스관리자를 열수 없음"));
    EXPECT_EQ(reports.reports, Reported("34"));
    EXPECT_TRUE(host.requests.empty());
    EXPECT_TRUE(scm.created.empty());
    EXPECT_FALSE(Sent("ControlService(1)"));
    EXPECT_EQ(fakes::ReadWholeFile(dir.File("Trv_Orlin")), "old");
    // The directive is left exactly when one was written.
    EXPECT_EQ(ReadCompanionDirective(settings).Present, !update.empty() || !code.empty());
  }
}

// The manager answers the first query, then stops answering before the update's stop: the
// companion cannot be known to have stopped, so its executable is not replaced.
TEST_F(SupervisorTest, AnUpdateWhoseStopCannotBeConfirmedDownloadsNothing) {
  // After the first close, the state query in StopCompanionIfRunning is not answered, so it
  // returns false and the step starts without downloading. That start cannot reach the manager
  // either: start code -2, row "28" of table C.
  Serve();
  Directive("1", "");
  AfterManagerClosed(1, [](fakes::FakeServiceControl& s) { s.manager_answers = false; });
  Supervisor().SuperviseCompanion();
  EXPECT_TRUE(host.requests.empty());
  EXPECT_FALSE(Sent("ControlService(1)"));
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("Trv_Orlin")), "old");
  EXPECT_EQ(Events(), Logged("Orlin StopX-->SCM 접속할 수 없음"));
  EXPECT_EQ(reports.reports, Reported("28"));
}

// Installed, but its executable is gone: fetched (verified) and started, as a missing companion
// is, without creating the service again.
struct MissingExecutableCase {
  const char* name;
  uint32_t state;
  std::string directive_code;
  bool served;
  std::string event, code;
  // Compared with a count of StartService calls, so true means exactly one.
  bool started;  // a start request was sent
};
// gtest names a failing case by its name field instead of printing its bytes.
void PrintTo(const MissingExecutableCase& c, std::ostream* os) { *os << c.name; }

class MissingExecutable : public SupervisorTest,
                          public ::testing::WithParamInterface<MissingExecutableCase> {};

// The service stays installed in every case; only its executable is deleted.
TEST_P(MissingExecutable, IsFetchedAndStartedWithoutCreatingTheServiceAgain) {
  const MissingExecutableCase& c = GetParam();
  std::filesystem::remove(dir.File("Trv_Orlin"));
  scm.status = {c.state, 0};
  scm.start = {ms{1000}, 0};
  Directive("", c.directive_code);
  if (c.served) Serve();
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(Events(), Logged(c.event));
  EXPECT_EQ(reports.reports, Reported(c.code));
  EXPECT_EQ(std::filesystem::exists(dir.File("Trv_Orlin")), c.served);
  EXPECT_TRUE(scm.created.empty());
  // The bool converts to 0 or 1 for the comparison.
  EXPECT_EQ(std::count(scm.calls.begin(), scm.calls.end(), "StartService"), c.started);
  // This path never clears a directive, whether or not the step succeeded.
  EXPECT_EQ(ReadCompanionDirective(settings).Present, !c.directive_code.empty());
  EXPECT_EQ(scm.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingExecutable,
    ::testing::Values(MissingExecutableCase{"Stopped", scm::kStopped, "", true, "Orlin Start", "00",
                                            true},
                      MissingExecutableCase{"FailedDownload", scm::kStopped, "", false,
                                            "Orlin DownLoad실패로 Install 할 수 없음", "10", false},
                      // The restart waits for the next tick.
                      MissingExecutableCase{"RestartDirective", scm::kStopped, "2", true,
                                            "Orlin Start", "00", true},
                      MissingExecutableCase{"RunningOnADeletedFile", scm::kRunning, "", true,
                                            "Orlin Start", "00", false}),
    [](const auto& info) { return std::string(info.param.name); });

// PathOf tests the update flag before the code, so "2" is ignored and the refused stop reports row
// "21" of table C.
TEST_F(SupervisorTest, AnUpdateFlagOverridesARestartCode) {
  scm.stop_refused = true;
  Directive("1", "2");
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(reports.reports, Reported("21"));  // the update path's row, not "04"
}

// A successful restart clears the directive; the fake is then running, so the next step takes the
// run path.
TEST_F(SupervisorTest, ADirectiveIsCarriedOutOnce) {
  scm.status = {scm::kStopped, 0};
  scm.start = {ms{1000}, 0};
  Directive("", "2");
  auto supervisor = Supervisor();
  supervisor.SuperviseCompanion();
  EXPECT_EQ(reports.reports, Reported("00", "3"));
  EXPECT_FALSE(ReadCompanionDirective(settings).Present);

  // The next tick follows the run path: nothing is stopped or started again.
  scm.calls.clear();
  supervisor.SuperviseCompanion();
  EXPECT_FALSE(Sent("ControlService(1)"));
  EXPECT_FALSE(Sent("StartService"));
  EXPECT_EQ(reports.reports.back(), Reported("00")[0]);

  // A directive set between ticks is read by the next one.
  scm.stop = {ms{1000}, 0};
  // The new directive is read by the next step, which stops and starts the companion again.
  Directive("", "2");
  supervisor.SuperviseCompanion();
  EXPECT_TRUE(Sent("ControlService(1)"));
  EXPECT_EQ(reports.reports.back(), Reported("00", "3")[0]);
}

// A start with no duration gives start code 1, row "03" of table D; the directive stays.
TEST_F(SupervisorTest, AFailedDirectiveStaysAndIsRetried) {
  scm.status = {scm::kStopped, 0};
  scm.start = {std::nullopt, 0};
  Directive("", "2");
  auto supervisor = Supervisor();
  supervisor.SuperviseCompanion();
  EXPECT_EQ(reports.reports, Reported("03"));
  EXPECT_EQ(ReadCompanionDirective(settings).DirectiveCode, "2");
  // Reset to stopped so the retry starts from the same state with a start that completes.
  scm.status = {scm::kStopped, 0};
  scm.start = {ms{1000}, 0};
  supervisor.SuperviseCompanion();
  EXPECT_EQ(reports.reports.back(), Reported("00", "3")[0]);
  EXPECT_FALSE(ReadCompanionDirective(settings).Present);
}

// Directive is written before the write failure is set, so only the clear fails. The report still
// goes out, and diagnostics hold exactly one line.
TEST_F(SupervisorTest, ADirectiveThatCannotBeClearedIsSaidOnce) {
  scm.status = {scm::kStopped, 0};
  scm.start = {ms{1000}, 0};
  Directive("", "2");
  fs.fail_writes.insert(settings.path());
  Supervisor().SuperviseCompanion();
  EXPECT_EQ(reports.reports, Reported("00", "3"));
  EXPECT_EQ(diagnostics.str(),
            "ardenkeep: cannot clear the companion directive in " + settings.path() + "\n");
}

// Writing the downloaded executable fails with an ArdenkeepError; Deliver catches it and leaves
// its outcome empty, so no event and no report, only a diagnostics line with the error's text.
TEST_F(SupervisorTest, AnUnwritableExecutableIsSwallowedWithoutReport) {
  scm.installed = false;
  Serve();
  fs.fail_writes.insert(dir.File("Trv_Orlin"));
  Supervisor().SuperviseCompanion();
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_NE(diagnostics.str().find("ardenkeep: companion: cannot write"), std::string::npos);
}

// Each published file, body, manifest and signature, costs three requests: six for executable and
// driver library.
TEST_F(SupervisorTest, WindowsNamesAlsoFetchAMissingDriverLibrary) {
  Publish("/Ardenkeep/Trv_Orlin.exe", "exe");
  Publish("/Common/dbexpmss.dll", "dll");
  scm.installed = false;
  scm.start = {ms{1000}, 0};
  auto supervisor = Supervisor(kWindowsCompanionNames);
  EXPECT_TRUE(supervisor.DownloadCompanion());
  EXPECT_EQ(fakes::ReadWholeFile(dir.File("dbexpmss.dll")), "dll");
  EXPECT_EQ(host.requests.size(), 6u);  // each with its signature and manifest

  // Present already: only the executable is fetched.
  host.requests.clear();
  EXPECT_TRUE(supervisor.DownloadCompanion());
  EXPECT_EQ(host.requests.size(), 3u);

  // A failed executable download fetches nothing else.
  std::filesystem::remove(dir.File("dbexpmss.dll"));
  host.files.erase("/Ardenkeep/Trv_Orlin.exe");
  host.requests.clear();
  EXPECT_FALSE(supervisor.DownloadCompanion());
  EXPECT_EQ(host.requests.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("dbexpmss.dll")));
}

}  // namespace
}  // namespace ardenkeep

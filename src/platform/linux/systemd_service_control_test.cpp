// The systemd adapter against the systemd stand-in on a private bus.
#include "platform/linux/systemd_service_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "testing/fakes/temp_dir.h"
#include "testing/systemd-standin/systemd_standin_process.h"

namespace ardenkeep {
namespace {

using fakes::ReadWholeFile;
using standin::SystemdStandinProcess;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

class SystemdServiceControlTest : public ::testing::Test {
 protected:
  void Start(const std::string& config) {
    if (!SystemdStandinProcess::BusDaemonAvailable()) {
      GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    }
    standin_ = std::make_unique<SystemdStandinProcess>(config);
    control_ = std::make_unique<SystemdServiceControl>(standin_->unit_dir());
    manager_ = control_->OpenManager("", scm::kManagerAllAccess);
    // An ASSERT inside this helper only leaves Start; the test body itself still runs.
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    // Closing the manager's handle drops its bus reference; any bus still held in handles_ is
    // released by the control's destructor when control_ goes.
    if (control_ && manager_ != 0) control_->CloseServiceHandle(manager_);
  }

  ScHandle Open(const std::string& name) {
    return control_->OpenService(manager_, name, scm::kServiceAllAccess);
  }
  // The state of `name` as a fresh query reports it; 99 when it cannot be queried.
  uint32_t StateOf(const std::string& name) {
    // A new handle on every call makes LoadUnit ask the manager again, and closing it keeps
    // handles_ from growing while WaitForState polls.
    const ScHandle service = Open(name);
    ServiceStatus status;
    const bool ok = service != 0 && control_->QueryStatus(service, status);
    if (service != 0) control_->CloseServiceHandle(service);
    return ok ? status.CurrentState : 99;
  }
  bool WaitForState(const std::string& name, uint32_t state) {
    // The state is polled every 10 ms for up to 5 s, so a 300 ms start or stop is seen after about
    // 30 polls; false means the deadline passed first.
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (StateOf(name) != state) {
      if (steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<SystemdStandinProcess> standin_;
  std::unique_ptr<SystemdServiceControl> control_;
  ScHandle manager_ = 0;
};

TEST_F(SystemdServiceControlTest, EveryActiveAndFreezerStateMapsToItsServiceState) {
  Start("[OrlinMain.service]\nactive-state=inactive\n");
  // One unit serves every case: its two states are set again before each case, and a new handle is
  // opened for each.
  struct Case {
    const char* active;
    const char* freezer;
    uint32_t state;
  };
  for (const Case& c : {
           Case{"active", "running", scm::kRunning},
           Case{"active", "frozen", scm::kPaused},
           Case{"active", "freezing", scm::kPausePending},
           Case{"active", "thawing", scm::kContinuePending},
           Case{"reloading", "running", scm::kRunning},
           Case{"inactive", "running", scm::kStopped},
           Case{"failed", "running", scm::kStopped},
           Case{"activating", "running", scm::kStartPending},
           Case{"deactivating", "running", scm::kStopPending},
           Case{"maintenance", "running", 0},
           Case{"refreshing", "running", 0},
       }) {
    standin_->Set("OrlinMain.service", "active-state", c.active);
    standin_->Set("OrlinMain.service", "freezer-state", c.freezer);
    const ScHandle service = Open("OrlinMain");
    ASSERT_NE(service, 0u);
    // Starting from 77 in both fields shows that QueryStatus writes both: CurrentState through the
    // table, and WaitHint as 0.
    ServiceStatus status{77, 77};
    ASSERT_TRUE(control_->QueryStatus(service, status)) << c.active << " " << c.freezer;
    EXPECT_EQ(status.CurrentState, c.state) << c.active << " " << c.freezer;
    EXPECT_EQ(status.WaitHint, 0u);
    control_->CloseServiceHandle(service);
  }
}

TEST_F(SystemdServiceControlTest, OnlyThisMachinesManagerOpens) {
  Start("");
  // OpenManager refuses any non-empty machine name before it opens a bus.
  EXPECT_EQ(control_->OpenManager("OTHERHOST", scm::kManagerConnect), 0u);
}

TEST_F(SystemdServiceControlTest, AnUnreachableBusIsAManagerThatCannotBeOpened) {
  Start("");
  fakes::TempDir empty;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + empty.File("none")).c_str(), 1);
  EXPECT_EQ(control_->OpenManager("", scm::kManagerConnect), 0u);
}

TEST_F(SystemdServiceControlTest, AServiceOpensWhenInstalledEvenIfNeverLoaded) {
  Start("[Idle.service]\nstart-ms=0\n");
  EXPECT_EQ(Open("Missing"), 0u);
  // The traversal name fails UsableServiceName, so OpenService returns 0 without asking the
  // manager.
  EXPECT_EQ(Open("../etc/passwd"), 0u);
  const ScHandle idle = Open("Idle");
  ASSERT_NE(idle, 0u);
  ServiceStatus status;
  ASSERT_TRUE(control_->QueryStatus(idle, status));
  EXPECT_EQ(status.CurrentState, scm::kStopped);
  control_->CloseServiceHandle(idle);
  // A unit that was never started still opens, because OpenUnit asks for LoadUnit; the records
  // prove that GetUnit was never called.
  EXPECT_TRUE(standin_->WaitForRecord("CALL LoadUnit Idle.service"));
  EXPECT_TRUE(standin_->RecordsWith("CALL GetUnit").empty());
}

TEST_F(SystemdServiceControlTest, StartAsksForTheUnitAndItRunsAfterItsStartTime) {
  Start("[OrlinMain.service]\nstart-ms=300\n");
  const ScHandle service = Open("OrlinMain");
  // StartUnit is answered with a job before the unit has started, so a query right after it sees
  // kStartPending, not kRunning.
  ASSERT_TRUE(control_->StartService(service));
  EXPECT_TRUE(standin_->WaitForRecord("CALL StartUnit OrlinMain.service replace"));
  ServiceStatus status;
  ASSERT_TRUE(control_->QueryStatus(service, status));
  EXPECT_EQ(status.CurrentState, scm::kStartPending);
  EXPECT_TRUE(WaitForState("OrlinMain", scm::kRunning));
  control_->CloseServiceHandle(service);
}

TEST_F(SystemdServiceControlTest, StopReportsTheStateRightAfterIt) {
  Start("[OrlinMain.service]\nactive-state=active\nstop-ms=300\n");
  const ScHandle service = Open("OrlinMain");
  ServiceStatus status;
  // Once StopUnit is answered, ControlService fills status from an immediate QueryStatus, which
  // reads the unit as deactivating, that is kStopPending.
  ASSERT_TRUE(control_->ControlService(service, scm::kControlStop, status));
  EXPECT_EQ(status.CurrentState, scm::kStopPending);
  EXPECT_TRUE(WaitForState("OrlinMain", scm::kStopped));
  control_->CloseServiceHandle(service);
}

TEST_F(SystemdServiceControlTest, ContinueThawsAFrozenUnit) {
  Start("[OrlinMain.service]\nactive-state=active\nfreezer-state=frozen\nthaw-ms=200\n");
  const ScHandle service = Open("OrlinMain");
  // The status starts as kPaused, so the kRunning checked below can only come from the query made
  // after the thaw.
  ServiceStatus status{scm::kPaused, 0};
  ASSERT_TRUE(control_->ControlService(service, scm::kControlContinue, status));
  EXPECT_TRUE(standin_->WaitForRecord("CALL ThawUnit OrlinMain.service"));
  // systemd answers a thaw once it is done.
  EXPECT_EQ(status.CurrentState, scm::kRunning);
  control_->CloseServiceHandle(service);
}

TEST_F(SystemdServiceControlTest, AnErrorReplyIsARefusalAndChangesNothing) {
  Start(
      "[Guarded.service]\nactive-state=active\nrefuse-stop=yes\n"
      "[Locked.service]\nrefuse-start=yes\n"
      "[Masked.service]\nload-state=masked\n"
      "[Stopped.service]\nstart-ms=0\n");
  // Both fields are preset. A refused control returns before QueryStatus runs, so CurrentState and
  // WaitHint must keep 3 and 5.
  ServiceStatus status{scm::kRunning, 5};
  const ScHandle guarded = Open("Guarded");
  EXPECT_FALSE(control_->ControlService(guarded, scm::kControlStop, status));
  EXPECT_EQ(status.CurrentState, scm::kRunning);
  EXPECT_EQ(status.WaitHint, 5u);
  // A control other than stop or continue leaves r at -EINVAL, so no call is made at all.
  EXPECT_FALSE(control_->ControlService(guarded, 2 /* pause: not a control systemd has */, status));
  const ScHandle locked = Open("Locked");
  EXPECT_FALSE(control_->StartService(locked));
  const ScHandle masked = Open("Masked");
  // A LoadState of "masked" is not "not-found", so OpenUnit hands out a handle, and only the start
  // is refused.
  ASSERT_NE(masked, 0u);  // installed, though it cannot run
  EXPECT_FALSE(control_->StartService(masked));
  const ScHandle stopped = Open("Stopped");
  // Thawing an inactive unit is refused, so ControlService returns false.
  EXPECT_FALSE(control_->ControlService(stopped, scm::kControlContinue, status));  // inactive
  EXPECT_EQ(StateOf("Guarded"), scm::kRunning);
  EXPECT_EQ(StateOf("Locked"), scm::kStopped);
  for (const ScHandle h : {guarded, locked, masked, stopped}) control_->CloseServiceHandle(h);
}

// This is the definition every creation test starts from; tests change only the executable or, in
// the refusal test, the names.
ServiceDefinition Companion(const std::string& executable) {
  ServiceDefinition d;
  d.name = "OrlinMain";
  d.display_name = "Tarvick Orlin";
  d.executable = executable;
  return d;
}

TEST_F(SystemdServiceControlTest, CreateWritesReloadsAndEnablesSoTheUnitLoads) {
  Start("");
  // The path holds a space and a '%'. The expected file shows it quoted in ExecStart, with the '%'
  // doubled.
  const ScHandle created = control_->CreateService(manager_, Companion("/opt/ark 100%/Trv_Orlin"));
  ASSERT_NE(created, 0u);
  const std::string file = standin_->unit_dir() + "/OrlinMain.service";
  EXPECT_EQ(ReadWholeFile(file),
            "[Unit]\n"
            "Description=Tarvick Orlin\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=\"/opt/ark 100%%/Trv_Orlin\"\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // 0644 is the mode CreateService passes to open with O_CREAT | O_EXCL.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(std::filesystem::is_symlink(standin_->unit_dir() +
                                          "/multi-user.target.wants/OrlinMain.service"));
  EXPECT_TRUE(standin_->WaitForRecord("CALL EnableUnitFiles OrlinMain.service runtime=0 force=1"));
  const auto calls = standin_->RecordsWith("CALL ");
  const auto reload = std::find(calls.begin(), calls.end(), "CALL Reload");
  ASSERT_NE(reload, calls.end());
  // The record after Reload must be EnableUnitFiles: the manager reloads first, so the new file is
  // loaded before it is enabled.
  EXPECT_EQ(reload[1], "CALL EnableUnitFiles OrlinMain.service runtime=0 force=1");

  // The handle is the new service's, and the unit now opens by name.
  ServiceStatus status;
  ASSERT_TRUE(control_->QueryStatus(created, status));
  EXPECT_EQ(status.CurrentState, scm::kStopped);
  EXPECT_TRUE(control_->StartService(created));
  control_->CloseServiceHandle(created);
  EXPECT_NE(StateOf("OrlinMain"), 99u);

  // A second creation finds it.
  EXPECT_EQ(control_->CreateService(manager_, Companion("/opt/other")), 0u);
  EXPECT_NE(ReadWholeFile(file).find("/opt/ark 100%%/Trv_Orlin"), std::string::npos);
}

TEST_F(SystemdServiceControlTest, AUnitInstalledElsewhereAlreadyExists) {
  Start("[OrlinMain.service]\nstart-ms=0\n");
  EXPECT_EQ(control_->CreateService(manager_, Companion("/opt/Trv_Orlin")), 0u);
  EXPECT_FALSE(std::filesystem::exists(standin_->unit_dir() + "/OrlinMain.service"));
}

TEST_F(SystemdServiceControlTest, CreateRefusesWhatSystemdCouldNotReadBackAndWritesNothing) {
  Start("");
  ServiceDefinition newline_name = Companion("/opt/Trv_Orlin");
  // A newline in the description would start a directive of its own in the unit file.
  newline_name.display_name = "Tarvick\nExecStartPre=/bin/evil";
  ServiceDefinition slash_name = Companion("/opt/Trv_Orlin");
  slash_name.name = "../evil";
  for (const ServiceDefinition& d : {Companion("/opt/\"quoted\"/Trv_Orlin"),
                                     Companion("/opt/back\\slash"), newline_name, slash_name}) {
    EXPECT_EQ(control_->CreateService(manager_, d), 0u) << d.display_name << d.executable;
  }
  // Every refusal comes before the file is opened and before Reload, so the folder stays empty and
  // no Reload is recorded.
  EXPECT_TRUE(std::filesystem::is_empty(standin_->unit_dir()));
  EXPECT_TRUE(standin_->RecordsWith("CALL Reload").empty());
}

TEST_F(SystemdServiceControlTest, AFailedEnableTakesTheUnitFileBack) {
  Start("");
  // A unit folder the manager does not read: the file is written, enabling cannot find it.
  fakes::TempDir elsewhere;
  SystemdServiceControl misplaced(elsewhere.path().string());
  const ScHandle manager = misplaced.OpenManager("", scm::kManagerAllAccess);
  EXPECT_EQ(misplaced.CreateService(manager, Companion("/opt/Trv_Orlin")), 0u);
  EXPECT_FALSE(std::filesystem::exists(elsewhere.File("OrlinMain.service")));
  misplaced.CloseServiceHandle(manager);
}

// "Not installed" only on the manager's own answer; a manager that left the bus or hangs is
// not one that knows no such unit, and nothing is installed over what it may hold. A hung
// manager costs one call's time-out.
TEST_F(SystemdServiceControlTest, OnlyTheManagersAnswerMakesAUnitMissing) {
  Start("[OrlinMain.service]\nactive-state=active\n");
  EXPECT_EQ(Open("Absent"), 0u);
  EXPECT_TRUE(control_->OpenFoundNoService());
  const ScHandle present = Open("OrlinMain");
  ASSERT_NE(present, 0u);
  EXPECT_FALSE(control_->OpenFoundNoService());
  control_->CloseServiceHandle(present);

  for (const std::string mode : {"leave", "hang"}) {
    SCOPED_TRACE(mode);
    // In both "leave" and "hang" the call fails without a NoSuchUnit answer, so no_service_ stays
    // false.
    standin_->SetBus(mode);
    const auto asked = steady_clock::now();
    EXPECT_EQ(Open("OrlinMain"), 0u);
    EXPECT_FALSE(control_->OpenFoundNoService());
    // The hang costs at most kCallTimeout; the 5 s on top is slack for the test machine.
    EXPECT_LT(steady_clock::now() - asked,
              SystemdServiceControl::kCallTimeout + std::chrono::seconds(5));
    if (mode == "leave") {
      // CreateService stops at its no_service_ check, so no file is created.
      EXPECT_EQ(control_->CreateService(manager_, Companion("/opt/Trv_Orlin")), 0u);
      EXPECT_FALSE(std::filesystem::exists(standin_->unit_dir() + "/OrlinMain.service"));
    }
    standin_->SetBus("serve");
  }
  // After "serve" is restored, the unit reads as running again.
  EXPECT_EQ(StateOf("OrlinMain"), scm::kRunning);
}

TEST_F(SystemdServiceControlTest, HandlesAreRefusedOnceClosedOrOfTheWrongKind) {
  Start("[OrlinMain.service]\nactive-state=active\n");
  const ScHandle service = Open("OrlinMain");
  ASSERT_NE(service, 0u);
  ServiceStatus status;
  // A service outlives the manager it was opened with.
  control_->CloseServiceHandle(manager_);
  EXPECT_EQ(control_->OpenService(manager_, "OrlinMain", scm::kServiceQueryStatus), 0u);
  ASSERT_TRUE(control_->QueryStatus(service, status));
  EXPECT_EQ(status.CurrentState, scm::kRunning);
  manager_ = 0;

  const ScHandle manager = control_->OpenManager("", scm::kManagerConnect);
  // Find checks is_service, so a manager handle is refused where a service is expected, and a
  // service handle where a manager is.
  EXPECT_FALSE(control_->QueryStatus(manager, status));
  EXPECT_FALSE(control_->StartService(manager));
  EXPECT_EQ(control_->OpenService(service, "OrlinMain", scm::kServiceQueryStatus), 0u);
  EXPECT_EQ(control_->CreateService(service, Companion("/opt/Trv_Orlin")), 0u);
  control_->CloseServiceHandle(service);
  // Ids come from next_, which only grows, so a closed id stays unknown, and so does 12345, which
  // was never issued.
  EXPECT_FALSE(control_->QueryStatus(service, status));
  EXPECT_FALSE(control_->ControlService(service, scm::kControlStop, status));
  control_->CloseServiceHandle(service);  // a second close changes nothing
  EXPECT_FALSE(control_->QueryStatus(12345, status));
  // The new manager takes manager_'s place, so TearDown closes it.
  manager_ = manager;
}

TEST_F(SystemdServiceControlTest, ThePlatformsManagerInstallsWhereARDENKEEP_UNIT_DIRSays) {
  Start("");
  ::setenv("ARDENKEEP_UNIT_DIR", standin_->unit_dir().c_str(), 1);
  const std::unique_ptr<ServiceControl> platform = Platform().MakeServiceControl();
  ::unsetenv("ARDENKEEP_UNIT_DIR");
  const ScHandle manager = platform->OpenManager("", scm::kManagerAllAccess);
  const ScHandle created = platform->CreateService(manager, Companion("/opt/Trv_Orlin"));
  EXPECT_NE(created, 0u);
  EXPECT_TRUE(std::filesystem::exists(standin_->unit_dir() + "/OrlinMain.service"));
  platform->CloseServiceHandle(created);
  platform->CloseServiceHandle(manager);
}

}  // namespace
}  // namespace ardenkeep

// The service control adapter, the companion's service-control helpers and the service's own
// registration against Wine's (or Windows') real service control manager, with a small test
// service standing in for the companion and for this program.
#include "platform/windows/scm_service_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/service_control_helpers.h"
#include "platform/system_clock.h"
#include "platform/windows/scm_registration.h"
#include "platform/windows/wide_text.h"
#include "testing/fakes/recording_program_log.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

constexpr const char* kTestService = "ArdenkeepScmTestService";
constexpr const char* kMissingService = "ArdenkeepNoSuchService";

// The test service, built next to this program.
std::string TestServiceExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return (std::filesystem::path(path).parent_path() / "scm_test_service.exe").string();
}

// Stops a service a failed run may have left behind and removes it, bounded in time.
void RemoveService(const std::string& name) {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service =
      ::OpenServiceW(manager, Widen(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    ::ControlService(service, SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 200 && ::QueryServiceStatus(service, &status) &&
                    status.dwCurrentState != SERVICE_STOPPED;
         ++i) {
      ::Sleep(50);
    }
    ::DeleteService(service);
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
}

class ScmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveService(kTestService);
    RemoveService(kServiceName);
    manager_ = scm_.OpenManager("", scm::kManagerAllAccess);
    ASSERT_NE(manager_, 0u) << SystemMessage(::GetLastError());
  }
  void TearDown() override {
    if (manager_ != 0) scm_.CloseServiceHandle(manager_);
    RemoveService(kTestService);
    RemoveService(kServiceName);
  }

  // The state of `name` as a fresh query reports it; 0 when it cannot be queried.
  uint32_t StateOf(const std::string& name) {
    const ScopedScHandle service(scm_, scm_.OpenService(manager_, name, scm::kServiceQueryStatus));
    ServiceStatus status;
    return service && scm_.QueryStatus(service.get(), status) ? status.CurrentState : 0;
  }
  // Polls, bounded, until `name` reports `state`.
  bool WaitForState(const std::string& name, uint32_t state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (StateOf(name) != state) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ::Sleep(50);
    }
    return true;
  }
  // A control sent straight to the manager, for the ones the helpers never send.
  bool SendControl(const std::string& name, DWORD control) {
    const ScopedScHandle service(scm_, scm_.OpenService(manager_, name, scm::kServiceAllAccess));
    ServiceStatus status;
    return service && scm_.ControlService(service.get(), control, status);
  }

  ScmServiceControl scm_;
  ScHandle manager_ = 0;
};

TEST_F(ScmTest, AdapterCreatesStartsPausesContinuesAndStopsAService) {
  ServiceDefinition definition;
  definition.name = kTestService;
  definition.display_name = "Ardenkeep test service";
  definition.executable = TestServiceExecutable();
  const ScopedScHandle created(scm_, scm_.CreateService(manager_, definition));
  ASSERT_TRUE(created) << SystemMessage(::GetLastError());

  EXPECT_EQ(scm_.CreateService(manager_, definition), 0u);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  EXPECT_EQ(scm_.OpenService(manager_, kMissingService, scm::kServiceQueryStatus), 0u);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  const ScopedScHandle service(
      scm_,
      scm_.OpenService(manager_, kTestService, scm::kServiceQueryStatus | scm::kServiceStart));
  ASSERT_TRUE(service);
  ServiceStatus status;
  ASSERT_TRUE(scm_.QueryStatus(service.get(), status));
  EXPECT_EQ(status.CurrentState, scm::kStopped);
  ASSERT_TRUE(scm_.StartService(service.get())) << SystemMessage(::GetLastError());
  ASSERT_TRUE(WaitForState(kTestService, scm::kRunning));

  // The service handle was opened without the stop right: the manager refuses, and says so.
  ServiceStatus unchanged{99, 99};
  EXPECT_FALSE(scm_.ControlService(service.get(), scm::kControlStop, unchanged));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(unchanged.CurrentState, 99u);

  ASSERT_TRUE(SendControl(kTestService, SERVICE_CONTROL_PAUSE));
  EXPECT_TRUE(WaitForState(kTestService, scm::kPaused));
  ASSERT_TRUE(SendControl(kTestService, scm::kControlContinue));
  EXPECT_TRUE(WaitForState(kTestService, scm::kRunning));
  ASSERT_TRUE(SendControl(kTestService, scm::kControlStop));
  EXPECT_TRUE(WaitForState(kTestService, scm::kStopped));
}

class ScmHelpersTest : public ScmTest {
 protected:
  std::vector<std::string> log_calls;
  fakes::RecordingProgramLog log{[this](const std::string& call) { log_calls.push_back(call); }};
  SystemClock clock;
  ServiceControlHelpers helpers{scm_, clock, log};
};

TEST_F(ScmHelpersTest, AServiceThatIsNotInstalledCannotBeOpened) {
  EXPECT_EQ(helpers.GetServiceState(kMissingService), kServiceCannotOpen);
  EXPECT_FALSE(helpers.IsServiceRunning(kMissingService));
  EXPECT_EQ(helpers.StartServiceAndWait(kMissingService), kServiceCannotOpen);
  EXPECT_EQ(helpers.StopServiceAndWait("", kMissingService), 4);
  EXPECT_TRUE(log_calls.empty());
}

TEST_F(ScmHelpersTest, InstallStartPauseContinueAndStopGiveTheirCodes) {
  const std::string executable = TestServiceExecutable();
  EXPECT_EQ(helpers.InstallService(kTestService, "Ardenkeep test service", ""), 1);
  ASSERT_EQ(helpers.InstallService(kTestService, "Ardenkeep test service", executable), 0);
  EXPECT_EQ(helpers.InstallService(kTestService, "Ardenkeep test service", executable), 3);
  EXPECT_EQ(log_calls, (std::vector<std::string>{"WriteFileLog 0", "WriteFileLog 3"}));

  EXPECT_EQ(helpers.GetServiceState(kTestService), kServiceStopped);
  EXPECT_EQ(helpers.StartServiceAndWait(kTestService), 0);
  EXPECT_TRUE(helpers.IsServiceRunning(kTestService));
  EXPECT_EQ(helpers.StartServiceAndWait(kTestService), 0);  // running: nothing to send

  ASSERT_TRUE(SendControl(kTestService, SERVICE_CONTROL_PAUSE));
  ASSERT_TRUE(WaitForState(kTestService, scm::kPaused));
  EXPECT_EQ(helpers.GetServiceState(kTestService), kServicePaused);
  EXPECT_EQ(helpers.StartServiceAndWait(kTestService), 0);  // continued
  EXPECT_EQ(helpers.GetServiceState(kTestService), kServiceRunning);

  EXPECT_EQ(helpers.StopServiceAndWait("", kTestService), 0);
  EXPECT_EQ(helpers.GetServiceState(kTestService), kServiceStopped);
}

TEST_F(ScmHelpersTest, AServiceStillStartingIsLeftAloneAndRefusesAStop) {
  ASSERT_EQ(helpers.InstallService(kTestService, "Ardenkeep test service", TestServiceExecutable()),
            0);
  {
    const ScopedScHandle service(scm_,
                                 scm_.OpenService(manager_, kTestService, scm::kServiceStart));
    const wchar_t* arguments[] = {L"hold-start"};
    ASSERT_TRUE(::StartServiceW(reinterpret_cast<SC_HANDLE>(service.get()), 1, arguments));
  }
  EXPECT_EQ(helpers.GetServiceState(kTestService), 3);
  EXPECT_EQ(helpers.StartServiceAndWait(kTestService), kServicePending);
  // While starting it accepts no control: the stop request is refused at once.
  EXPECT_EQ(helpers.StopServiceAndWait("", kTestService), 1);
  EXPECT_TRUE(WaitForState(kTestService, scm::kRunning));
}

// The service's configuration as the manager keeps it.
struct StoredConfig {
  std::wstring command_line, display_name, account;
  DWORD type = 0, start_type = 0, error_control = 0;
};

StoredConfig ReadConfig(const std::string& name) {
  StoredConfig config;
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = ::OpenServiceW(manager, Widen(name).c_str(), SERVICE_QUERY_CONFIG);
  DWORD needed = 0;
  ::QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<char> buffer(needed);
  auto* stored = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed != 0 && ::QueryServiceConfigW(service, stored, needed, &needed)) {
    config = StoredConfig{stored->lpBinaryPathName,
                          stored->lpDisplayName,
                          stored->lpServiceStartName ? stored->lpServiceStartName : L"",
                          stored->dwServiceType,
                          stored->dwStartType,
                          stored->dwErrorControl};
  }
  if (service != nullptr) ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return config;
}

TEST_F(ScmTest, InstallQuotesAPathWithBlanksAndUninstallIsRepeatable) {
  fakes::TempDir dir;
  const std::filesystem::path folder = dir.path() / "Program Files" / "Tarvick Ardenkeep";
  std::filesystem::create_directories(folder);
  const std::string executable = (folder / "ardenkeep test.exe").string();
  std::filesystem::copy_file(TestServiceExecutable(), executable);

  const ServiceRegistration installed = InstallScmService(executable);
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.where, "service control manager");
  const StoredConfig config = ReadConfig(kServiceName);
  EXPECT_EQ(config.command_line, L"\"" + Widen(executable) + L"\"");
  EXPECT_EQ(config.display_name, Widen(kServiceDescription));
  EXPECT_EQ(config.type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config.start_type, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config.error_control, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(config.account, L"LocalSystem");

  // The manager finds the program behind the quotes and runs it.
  {
    const ScopedScHandle service(scm_,
                                 scm_.OpenService(manager_, kServiceName, scm::kServiceStart));
    ASSERT_TRUE(scm_.StartService(service.get())) << SystemMessage(::GetLastError());
  }
  EXPECT_TRUE(WaitForState(kServiceName, scm::kRunning));
  ASSERT_TRUE(SendControl(kServiceName, scm::kControlStop));
  EXPECT_TRUE(WaitForState(kServiceName, scm::kStopped));

  const ServiceRegistration again = InstallScmService(executable);
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.error.find("already installed"), std::string::npos) << again.error;
  EXPECT_NE(again.error.find("1073"), std::string::npos) << again.error;

  const ServiceRegistration removed = UninstallScmService();
  EXPECT_TRUE(removed.ok) << removed.error;
  EXPECT_EQ(StateOf(kServiceName), 0u) << "still installed";
  const ServiceRegistration removed_again = UninstallScmService();
  EXPECT_TRUE(removed_again.ok) << removed_again.error;
  EXPECT_TRUE(removed_again.absent);
}

TEST_F(ScmTest, UninstallStopsARunningServiceAndReturnsOnceTheManagerHasDroppedIt) {
  ASSERT_TRUE(InstallScmService(TestServiceExecutable()).ok);
  {
    const ScopedScHandle service(scm_,
                                 scm_.OpenService(manager_, kServiceName, scm::kServiceStart));
    ASSERT_TRUE(scm_.StartService(service.get())) << SystemMessage(::GetLastError());
  }
  ASSERT_TRUE(WaitForState(kServiceName, scm::kRunning));

  const ServiceRegistration removed = UninstallScmService();
  EXPECT_TRUE(removed.ok) << removed.error;
  EXPECT_FALSE(removed.absent);
  EXPECT_EQ(StateOf(kServiceName), 0u) << "still known when the removal returned";
  // A new registration follows at once, not refused as marked for delete (1072).
  const ServiceRegistration installed = InstallScmService(TestServiceExecutable());
  EXPECT_TRUE(installed.ok) << installed.error;

  const ServiceRegistration removed_again = UninstallScmService();
  EXPECT_TRUE(removed_again.ok) << removed_again.error;
  EXPECT_FALSE(removed_again.absent);
  const ServiceRegistration nothing = UninstallScmService();
  EXPECT_TRUE(nothing.ok) << nothing.error;
  EXPECT_TRUE(nothing.absent);
}

}  // namespace
}  // namespace ardenkeep

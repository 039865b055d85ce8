// The Windows side of the program: Win32 files, the service control manager as the service's
// host and as the companion's manager, and the service's registration with it.

#include "platform/platform.h"

// After platform.h: these include <windows.h>, whose macros would rename the service-control
// port's methods.
#include <cstdlib>
#include <cwchar>

#include "platform/system_clock.h"
#include "platform/windows/console_io.h"
#include "platform/windows/console_service_host.h"
#include "platform/windows/host_info.h"
#include "platform/windows/scm_registration.h"
#include "platform/windows/scm_service_control.h"
#include "platform/windows/scm_service_host.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/winhttp_client.h"
#include "platform/windows/winsock_network.h"

namespace ardenkeep {

std::unique_ptr<PlatformServiceHost> Platform::MakeServiceHost() const {
  return std::make_unique<ConsoleServiceHost>();
}

bool Platform::RunDispatchedService(const std::function<int(PlatformServiceHost&)>& service,
                                    int& exit_status, std::string& error) const {
  DWORD code = 0;
  if (RunScmDispatcher(service, exit_status, code)) return true;
  error = "not started by the service control manager: error " + std::to_string(code) + " (" +
          SystemMessage(code) + ")";
  return false;
}

std::vector<std::string> Platform::Utf8Arguments(int argc, wchar_t** argv) const {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Narrow(argv[i], std::wcslen(argv[i])));
  return args;
}

std::unique_ptr<FileSystem> Platform::MakeFileSystem() const {
  return std::make_unique<WindowsFileSystem>();
}

std::unique_ptr<Clock> Platform::MakeClock(std::optional<LocalTime> start) const {
  return std::make_unique<SystemClock>(start);
}

std::unique_ptr<Network> Platform::MakeNetwork() const {
  return std::make_unique<WinsockNetwork>();
}

std::unique_ptr<HttpClient> Platform::MakeHttpClient() const {
  return std::make_unique<WinHttpClient>();
}

std::unique_ptr<ServiceControl> Platform::MakeServiceControl() const {
  return std::make_unique<ScmServiceControl>();
}

const CompanionNames& Platform::Companion() const { return kWindowsCompanionNames; }

void Platform::ProtectProcessMemory() const {}

std::string Platform::TakeEnvironmentValue(const std::string& name) const {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return "";
  std::string value(found);
  // The C runtime keeps its own copy of the environment beside the process's block.
  ::_putenv_s(name.c_str(), "");
  ::SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
  return value;
}

std::string Platform::ComputerName() const { return GetComputerNameText(); }

std::string Platform::ExecutablePath() const { return ardenkeep::ExecutablePath(); }

std::string Platform::ExecutableFolder() const { return ardenkeep::ExecutableFolder(); }

std::string Platform::CurrentFolder() const { return ardenkeep::CurrentFolder(); }

void Platform::UseConsoleOutput() const { WriteConsoleLines(); }

bool Platform::ReadTerminalLine(bool echo, size_t max_bytes, std::string& line) const {
  return ReadConsoleLine(echo, max_bytes, line);
}

ServiceRegistration Platform::InstallService(const std::string& home) const {
  // The service control manager starts the program without a command: its home is always the
  // executable's folder.
  if (!home.empty() && home != ExecutableFolder()) {
    return ServiceRegistration{false, "",
                               "INSTALL --home: on Windows the service's home is the "
                               "executable's folder; copy ardenkeep.exe into " +
                                   home + " and run INSTALL there"};
  }
  return InstallScmService(ExecutablePath());
}

ServiceRegistration Platform::UninstallService() const { return UninstallScmService(); }

}  // namespace ardenkeep

// The Linux side of the program: POSIX files and sockets, libcurl, the foreground service host
// under systemd, and systemd over D-Bus as the service manager.

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/curl_http_client.h"
#include "platform/linux/host_info.h"
#include "platform/linux/linux_service_host.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_network.h"
#include "platform/linux/systemd_service_control.h"
#include "platform/linux/systemd_unit.h"
#include "platform/linux/terminal.h"
#include "platform/platform.h"
#include "platform/system_clock.h"

namespace ardenkeep {
namespace {

// $ARDENKEEP_UNIT_DIR, when set, receives the unit files instead of the system's folder, and
// systemctl is then left alone: tests and packaging install into a folder of their choosing, and
// the service control adapter's manager reads the companion's unit from there too.
std::optional<std::string> UnitFolderOverride() {
  const char* dir = std::getenv("ARDENKEEP_UNIT_DIR");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::string(dir);
}

UnitInstall ThisProgramsUnit() {
  UnitInstall install;
  if (const auto dir = UnitFolderOverride()) {
    install.unit_dir = *dir;
    install.run_systemctl = false;
  }
  install.executable = ExecutablePath();
  install.home = ExecutableFolder();
  return install;
}

ServiceRegistration Registration(bool ok, const UnitInstall& install, std::string error) {
  return ok ? ServiceRegistration{true, install.unit_dir, ""}
            : ServiceRegistration{false, "", std::move(error)};
}

}  // namespace

std::unique_ptr<PlatformServiceHost> Platform::MakeServiceHost() const {
  return std::make_unique<LinuxServiceHost>();
}

std::unique_ptr<FileSystem> Platform::MakeFileSystem() const {
  return std::make_unique<PosixFileSystem>();
}

std::unique_ptr<Clock> Platform::MakeClock(std::optional<LocalTime> start) const {
  return std::make_unique<SystemClock>(start);
}

std::unique_ptr<Network> Platform::MakeNetwork() const { return std::make_unique<PosixNetwork>(); }

std::unique_ptr<HttpClient> Platform::MakeHttpClient() const {
  return std::make_unique<CurlHttpClient>();
}

std::unique_ptr<ServiceControl> Platform::MakeServiceControl() const {
  if (const auto dir = UnitFolderOverride()) return std::make_unique<SystemdServiceControl>(*dir);
  return std::make_unique<SystemdServiceControl>();
}

const CompanionNames& Platform::Companion() const { return kLinuxCompanionNames; }

void Platform::ProtectProcessMemory() const { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

std::string Platform::TakeEnvironmentValue(const std::string& name) const {
  const std::string prefix = name + "=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) continue;
    char* text = *entry;
    std::string value(text + prefix.size());
    ::unsetenv(name.c_str());
    // unsetenv only drops the pointer; the bytes stay where /proc/PID/environ reads them.
    ::explicit_bzero(text, std::strlen(text));
    return value;
  }
  return "";
}

std::string Platform::ComputerName() const { return GetComputerNameText(); }

std::string Platform::ExecutablePath() const { return ardenkeep::ExecutablePath(); }

std::string Platform::ExecutableFolder() const { return ardenkeep::ExecutableFolder(); }

std::string Platform::CurrentFolder() const { return ardenkeep::CurrentFolder(); }

// A Linux terminal takes the UTF-8 the program writes.
void Platform::UseConsoleOutput() const {}

bool Platform::ReadTerminalLine(bool echo, size_t max_bytes, std::string& line) const {
  return ardenkeep::ReadTerminalLine(echo, max_bytes, line);
}

ServiceRegistration Platform::InstallService(const std::string& home) const {
  UnitInstall install = ThisProgramsUnit();
  if (!home.empty()) install.home = home;
  std::string error;
  const bool ok = InstallUnit(install, error);
  return Registration(ok, install, std::move(error));
}

ServiceRegistration Platform::UninstallService() const {
  const UnitInstall install = ThisProgramsUnit();
  std::string error;
  bool absent = false;
  const bool ok = UninstallUnit(install, absent, error);
  ServiceRegistration result = Registration(ok, install, std::move(error));
  result.absent = ok && absent;
  return result;
}

}  // namespace ardenkeep

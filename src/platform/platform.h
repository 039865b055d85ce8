#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/file_system.h"
#include "companion/companion_names.h"
#include "companion/service_control.h"
#include "monitor/network.h"
#include "net/http.h"
#include "service/service_ports.h"

namespace ardenkeep {

// The service's name and description with the service manager, the same on every platform.
inline constexpr const char* kServiceName = "fTrvBackupMain";
inline constexpr const char* kServiceDescription = "Tarvick Ardenkeep";

// The service host as the app drives it: the request loop's requests, and what the service
// manager is told while the service starts and stops.
class PlatformServiceHost : public ServiceHost {
 public:
  // The start is still moving: the manager allows it another step's time from now.
  virtual void NotifyStartProgressing() = 0;
  virtual void NotifyReady() = 0;
  virtual void NotifyStopping() = 0;
  // True where stderr is the service manager's log and each line there starts with its syslog
  // priority prefix; false where there is no such log.
  virtual bool StderrIsJournal() const { return false; }
};

// The outcome of registering the service with the service manager or removing it.
struct ServiceRegistration {
  bool ok = false;
  std::string where;    // ok: where the registration lives, for the confirmation
  std::string error;    // not ok: why
  bool absent = false;  // ok: there was nothing to remove
};

// The operating system's side of the program: the adapter of every port, the facts about this
// machine and this program, and the service's registration. platform/linux and platform/windows
// each implement it and the build picks one; the app layer takes its adapters from here and
// nowhere else. (The code page 949 tables under common/text_codec are the platform's too, but
// the logic calls that codec as plain functions, so the build links them instead.)
class Platform {
 public:
  // The host of `ardenkeep run` in the foreground: under systemd on Linux, in a console on
  // Windows. Create it before any other thread exists: on Linux it blocks the stop signals for
  // every thread started after it.
  std::unique_ptr<PlatformServiceHost> MakeServiceHost() const;
#ifdef _WIN32
  // The service control manager starts the program without a command and expects it to connect
  // to its dispatcher: `service` then runs as the service, on the manager's service thread, with
  // a host that reports to the manager, and its result becomes the service's exit code. True once
  // the service has ended, with that result in `exit_status`; false, with why in `error`, when
  // the manager did not start this process. (There is no fallback to a console run: the manager
  // refuses a program run by hand only after some seconds.)
  bool RunDispatchedService(const std::function<int(PlatformServiceHost&)>& service,
                            int& exit_status, std::string& error) const;
  // The command line as wmain receives it, in UTF-8.
  std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) const;
#endif
  std::unique_ptr<FileSystem> MakeFileSystem() const;
  // The machine's local clock; given a start it pretends the wall clock read that then.
  std::unique_ptr<Clock> MakeClock(std::optional<LocalTime> start) const;
  std::unique_ptr<Network> MakeNetwork() const;
  std::unique_ptr<HttpClient> MakeHttpClient() const;
  std::unique_ptr<ServiceControl> MakeServiceControl() const;

  // Where the companion lives on this platform and where it is downloaded from.
  const CompanionNames& Companion() const;
  // Keeps the process's memory (passwords, the connection string) out of core dumps and away
  // from debuggers of other users: on Linux the process is made not dumpable. Nothing to do on
  // Windows, where only administrators may read another process's memory.
  void ProtectProcessMemory() const;
  // The value of the environment variable `name`, removed from the process's environment at
  // once, its bytes overwritten where the system keeps the process's starting environment
  // (/proc/PID/environ on Linux); empty when it is not set.
  std::string TakeEnvironmentValue(const std::string& name) const;
  // This machine's name as the reports carry it; empty when the system cannot tell.
  std::string ComputerName() const;
  // Absolute path of the running executable; empty when it cannot be told.
  std::string ExecutablePath() const;
  // Its folder, ending in a separator.
  std::string ExecutableFolder() const;
  // The process's current folder, against which a relative --home is taken; empty when it
  // cannot be told.
  std::string CurrentFolder() const;

  // Standard output and error as a terminal shows text: on Windows a console is written through
  // WriteConsoleW (UTF-16, so Korean shows in any console code page); redirected, and on Linux,
  // they write the program's UTF-8 as it is.
  void UseConsoleOutput() const;
  // When stdin is a terminal (a console on Windows): one line typed there, in UTF-8 (at most
  // `max_bytes`), the typing not shown unless `echo`; true. False, with nothing read, when stdin
  // is a file or a pipe.
  bool ReadTerminalLine(bool echo, size_t max_bytes, std::string& line) const;

  // Registers this program with the service manager as kServiceName, started at boot, to run
  // with `home` (an absolute folder ending in a separator; empty: the executable's folder).
  ServiceRegistration InstallService(const std::string& home) const;
  // Stops the service (as long as its stop takes), removes its registration and waits, bounded,
  // until the manager has let it go. One that does not exist is no error: `absent` says so.
  ServiceRegistration UninstallService() const;
};

}  // namespace ardenkeep

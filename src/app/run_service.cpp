#include "app/run_service.h"

#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "app/service_assembly.h"
#include "common/error.h"
#include "db/odbc_connection.h"
#include "db/odbc_options.h"
#include "platform/platform.h"
#include "service/tf_trv_backup_main.h"
#include "settings/setting_checks.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace ardenkeep {
namespace {

constexpr const char* kInstanceLockName = "Ardenkeep.lock";

int StartFailed(const std::string& message) {
  std::cerr << "Service failed on start: " << message << std::endl;
  return kExitStartFailed;
}

std::string InstanceLockFailure(const InstanceLock& instance, const std::string& path) {
  if (!instance.error.empty()) return "cannot lock " + path + ": " + instance.error;
  return "another ardenkeep is running on this home folder (process " +
         (instance.holder.empty() ? std::string("id not yet written") : instance.holder) +
         " holds " + path + ")";
}

}  // namespace

int RunService(const RunOptions& options, PlatformServiceHost& host) {
  const Platform platform;
  const std::unique_ptr<FileSystem> fs_owner = platform.MakeFileSystem();
  FileSystem& fs = *fs_owner;
  // Whoever can add or replace entries of the home folder decides what the service, running as
  // root, opens there under the names of its files.
  if (const std::string open = fs.OpenToOthers(options.home); !open.empty())
    return StartFailed("the home folder " + options.home + " is open to other users: " + open +
                       "; it must be writable by root (or the service's user) only");
  // Before anything is read or written: two services on one home folder would back up into the
  // same files twice and undo each other's settings and log changes. Held for the process's
  // life; the kernel releases it when the process dies, however it dies.
  const std::string lock_path = options.home + kInstanceLockName;
  const InstanceLock instance = fs.TryLockInstance(lock_path);
  if (!instance.lock) return StartFailed(InstanceLockFailure(instance, lock_path));

  const std::unique_ptr<Clock> clock = platform.MakeClock(options.start);
  // Read here for the wiring (the ODBC options, the companion); the start reads them again.
  Settings settings;
  try {
    settings = ReadSettings(SettingsFile(fs, options.home), options.default_password, options.home);
  } catch (const std::exception& e) {  // as the start's own read would end the start
    return StartFailed(e.what());
  }
  OdbcConnection odbc(ReadOdbcOptions(settings.OdbcOptions).options);
  const std::unique_ptr<Network> network = platform.MakeNetwork();
  const std::unique_ptr<HttpClient> http = platform.MakeHttpClient();
  ServiceAssembly assembly(
      ServicePorts{fs, *clock, odbc, *network, *http,
                   [&platform] { return platform.MakeServiceControl(); }, &host, &std::cerr},
      ServiceOptions{options.home, options.default_password, options.statement_limit,
                     std::move(settings), platform.ComputerName(), platform.Companion()});
  TfTrvBackupMain& service = assembly.Service();
  bool started = false;
  try {
    service.ServiceStart(started);
  } catch (const std::exception& e) {
    return StartFailed(e.what());
  }
  if (const std::string drive = MissingBackupDrive(fs, assembly.SettingsInEffect().BKPath);
      !drive.empty())
    std::cerr << "ardenkeep: " << drive << std::endl;
  assembly.StartFinished();
  host.NotifyReady();
  if (options.once) {
    service.Timer1Timer();
    host.NotifyStopping();
    bool stopped = false;
    service.ServiceStop(stopped);
    return OnceExitStatus(service.LastTickOutcome(), service.LastTickTally().JobFailures);
  }
  service.ServiceExecute(host);
  return kExitDone;
}

}  // namespace ardenkeep

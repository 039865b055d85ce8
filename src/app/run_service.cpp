#include "app/run_service.h"

#include <iostream>

#include "backup/backup_engine.h"
#include "common/error.h"
#include "db/bookkeeping.h"
#include "db/com_sql.h"
#include "db/odbc_connection.h"
#include "keypart/keypart.h"
#include "log/event_log.h"
#include "monitor/mfunc.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/linux_service_host.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_network.h"
#include "platform/linux/system_clock.h"
#include "service/scheduler.h"
#include "service/tf_trv_backup_main.h"
#include "settings/settings.h"

namespace ardenkeep {

namespace {

constexpr const char* kInstanceLockName = "Ardenkeep.lock";

int StartFailed(const std::string& message) {
  std::cerr << "Service failed on start: " << message << std::endl;
  return 1;
}

std::string InstanceLockFailure(const InstanceLock& instance, const std::string& path) {
  if (!instance.error.empty()) return "cannot lock " + path + ": " + instance.error;
  return "another ardenkeep is running on this home folder (process " +
         (instance.holder.empty() ? std::string("id not yet written") : instance.holder) +
         " holds " + path + ")";
}

}  // namespace

int RunService(const RunOptions& options) {
  LinuxServiceHost host;  // first: it blocks the stop signals before any thread exists
  PosixFileSystem fs;
  // Before anything is read or written: two services on one home folder would back up into the
  // same files twice and undo each other's settings and log changes. Held for the process's
  // life; the kernel releases it when the process dies, however it dies.
  const std::string lock_path = options.home + kInstanceLockName;
  const InstanceLock instance = fs.TryLockInstance(lock_path);
  if (!instance.lock) return StartFailed(InstanceLockFailure(instance, lock_path));

  SystemClock clock(options.start);
  ProcessValues values;
  ServiceState state;
  SettingsFile settings(fs, options.home);
  LocalSettings local;
  try {
    local = ReadLocalSettings(settings);
  } catch (const ArdenkeepError& e) {
    return StartFailed(e.what());
  }

  OdbcConnection connection;
  ComSql sql(connection, values, local.OdbcDriver);
  Bookkeeping bookkeeping(sql, values);
  EventLog log(values, bookkeeping, fs, clock, settings, &std::cerr);
  sql.SetEventLogger(&log);

  PosixNetwork network;
  CurlHttpClient http;
  TdMFunc monitor(values, local.Monitor, network, http);

  BackupEngine backups(state, values, sql, fs, clock, log, monitor);
  KeyPart keypart(sql, clock, log, monitor, state);
  Scheduler scheduler(state, clock, log, monitor, backups, keypart);

  TfTrvBackupMain service(ServiceParts{state, values, clock, settings, options.default_password,
                                       options.home, sql, bookkeeping, log, monitor, keypart,
                                       scheduler, nullptr, &std::cerr});
  bool started = false;
  try {
    service.ServiceStart(started);
  } catch (const std::exception& e) {
    return StartFailed(e.what());
  }
  host.NotifyReady();
  if (options.once) {
    service.Timer1Timer();
    host.NotifyStopping();
    bool stopped = false;
    service.ServiceStop(stopped);
    return 0;
  }
  service.ServiceExecute(host);
  return 0;
}

}  // namespace ardenkeep

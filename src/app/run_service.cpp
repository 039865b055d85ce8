#include "app/run_service.h"

#include <iostream>

#include "backup/backup_engine.h"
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

int RunService(const RunOptions& options) {
  LinuxServiceHost host;  // first: it blocks the stop signals before any thread exists
  SystemClock clock(options.start);
  PosixFileSystem fs;
  ProcessValues values;
  ServiceState state;
  SettingsFile settings(fs, options.home);
  const LocalSettings local = ReadLocalSettings(settings);

  OdbcConnection connection;
  ComSql sql(connection, values, local.OdbcDriver);
  Bookkeeping bookkeeping(sql, values);
  EventLog log(values, bookkeeping, fs, clock, settings, &std::cerr);
  sql.SetEventLogger(&log);

  PosixNetwork network;
  CurlHttpClient http;
  TdMFunc monitor(values, local.Monitor, network, http, {}, &std::cerr);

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
    std::cerr << "Service failed on start: " << e.what() << std::endl;
    return 1;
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

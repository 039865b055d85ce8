#include "bench/run_once_direct.h"

#include <memory>

#include "app/run_service.h"
#include "app/status_file.h"
#include "backup/backup_engine.h"
#include "db/bookkeeping.h"
#include "db/com_sql.h"
#include "db/odbc_connection.h"
#include "keypart/keypart.h"
#include "log/event_log.h"
#include "monitor/mfunc.h"
#include "platform/platform.h"
#include "service/scheduler.h"
#include "service/tf_trv_backup_main.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace ardenkeep::bench {

int RunOnceDirect(const std::string& home, const LocalTime& now, std::ostream& diagnostics) {
  const Platform platform;
  const std::unique_ptr<FileSystem> fs = platform.MakeFileSystem();
  const std::unique_ptr<Clock> clock = platform.MakeClock(now);
  ProcessValues values;
  ServiceState state;
  SettingsFile settings_file(*fs, home);
  Settings settings = ReadSettings(settings_file, "", home);
  OdbcConnection odbc;
  ComSql sql(odbc, values, settings);
  Bookkeeping bookkeeping(sql, values);
  EventLog log(values, bookkeeping, *fs, *clock, settings_file, &diagnostics);
  sql.SetEventLogger(&log);
  const std::unique_ptr<Network> network = platform.MakeNetwork();
  const std::unique_ptr<HttpClient> http = platform.MakeHttpClient();
  TdMFunc monitor(values, settings, *network, *http, {}, &diagnostics);
  BackupEngine backups(settings, state, values, sql, *fs, *clock, log, monitor);
  KeyPart keypart(sql, *clock, log, monitor, state);
  Scheduler scheduler(settings, state, *clock, log, monitor, backups, keypart, &diagnostics);
  StatusFileWriter status_file(*fs, home, &diagnostics);
  TfTrvBackupMain service(ServiceParts{settings, state, values, *clock, settings_file, "", home,
                                       sql, bookkeeping, log, monitor, keypart, scheduler, nullptr,
                                       &diagnostics, platform.ComputerName(), &status_file});
  bool started = false, stopped = false;
  service.ServiceStart(started);
  service.Timer1Timer();
  service.ServiceStop(stopped);
  return OnceExitStatus(service.LastTickOutcome(), service.LastTickTally().JobFailures);
}

}  // namespace ardenkeep::bench

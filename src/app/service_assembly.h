// The one place the service's objects are built and linked: `run`, `plan` and the benchmarks
// take them from here, each handing in the adapters of the ports it runs on.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/status/status_file.h"
#include "backup/backup_engine.h"
#include "common/clock.h"
#include "common/file_system.h"
#include "common/process_values.h"
#include "common/service_state.h"
#include "companion/companion_names.h"
#include "companion/service_control.h"
#include "db/bookkeeping.h"
#include "db/sql_browser.h"
#include "db/sql_helpers.h"
#include "keypart/keypart.h"
#include "log/event_log.h"
#include "monitor/monitor_channel.h"
#include "monitor/monitor_http.h"
#include "net/http.h"
#include "platform/platform.h"
#include "restore_test/core_chain_restorer.h"
#include "restore_test/restore_test.h"
#include "restore_test/restore_test_record.h"
#include "service/scheduler.h"
#include "service/tf_trv_backup_main.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The SQL helpers and the event log, which write through each other: the event log keeps its
// rows through Bookkeeping, and ComSql reports failed connects and statements to the event log.
struct SqlAndLog {
  SqlAndLog(SqlConnection& connection, ProcessValues& values, const Settings& settings,
            StatementTimeLimit statement_limit, FileSystem& fs, Clock& clock,
            SettingsFile& settings_file, std::ostream* echo, bool journal);

  ComSql sql;
  Bookkeeping bookkeeping;
  EventLog log;
};

// The backups and the scheduler that runs them, KeyPart and the retention pass each tick, with
// whom they log and report to. A dry run hands in its recording doubles here.
struct ScheduledJobs {
  struct Links {
    ProgramLog& log;
    ReportSender& reports;
    KeyPartRunner& keypart;
    BackupWritten* written = nullptr;     // none: no one hears of the backup files
    BackupWorkLock* work_lock = nullptr;  // none: a dry run, which writes and deletes nothing
    RestoreTestRunner* restore_tests = nullptr;  // none: no restore test is offered
  };
  ScheduledJobs(const Settings& settings, ServiceState& state, ProcessValues& values, ComSql& sql,
                FileSystem& fs, Clock& clock, Links links, std::ostream* diagnostics);

  BackupEngine backups;
  Scheduler scheduler;
};

// Tells the service manager, before each round trip of the start to SQL Server or the
// monitoring server, that the start is still moving. A slow or silent server then costs the
// start one step allowance per round trip, and only a step that outlasts its allowance fails
// it, instead of the start as a whole running into the manager's time-out while it is
// progressing. Statements count as steps too: each may wait for the server as long as a connect.
class StartProgress {
 public:
  explicit StartProgress(PlatformServiceHost* host) : host_(host) {}
  void Step() {
    if (starting_ && host_ != nullptr) host_->NotifyStartProgressing();
  }
  // From readiness on, nothing is extended: the manager no longer times the start.
  void Finish() { starting_ = false; }

 private:
  PlatformServiceHost* host_;
  bool starting_ = true;
};

class ProgressingSqlConnection : public SqlConnection {
 public:
  ProgressingSqlConnection(SqlConnection& inner, StartProgress& progress)
      : inner_(inner), progress_(progress) {}
  void Open(const SqlConnectParams& params) override;
  void Close() override { inner_.Close(); }
  bool Connected() const override { return inner_.Connected(); }
  SqlResult Query(const std::string& sql, StatementTimeLimit limit) override;
  int64_t Execute(const std::string& sql, StatementTimeLimit limit) override;
  int64_t ExecuteReporting(const std::string& sql, StatementTimeLimit limit,
                           const SqlMessageHandler& on_message) override;

 private:
  SqlConnection& inner_;
  StartProgress& progress_;
};

class ProgressingProbe : public MonitorProbe {
 public:
  ProgressingProbe(MonitorProbe& inner, StartProgress& progress)
      : inner_(inner), progress_(progress) {}
  bool ProbeServer() override;

 private:
  MonitorProbe& inner_;
  StartProgress& progress_;
};

// The companion stage and everything only it uses; built only when the Companion setting is on.
struct CompanionStage;

// The adapters the service runs on, chosen by the caller.
struct ServicePorts {
  FileSystem& fs;
  Clock& clock;
  SqlConnection& connection;  // the start-progress decorator is put in front of it
  Network& network;           // the SQL Server Browser and the monitoring server
  HttpClient& http;
  // Made only when the companion is supervised.
  std::function<std::unique_ptr<ServiceControl>()> make_service_control;
  PlatformServiceHost* host = nullptr;  // none: no start progress, no failure priority
  std::ostream* diagnostics = nullptr;  // the journal (stderr); also the event log's echo
};

// What the service is told beside its ports.
struct ServiceOptions {
  std::string home;              // ends in a separator
  std::string default_password;  // scrambled; from the environment
  StatementTimeLimit statement_limit = kStatementTimeLimit;
  // Read before the SQL connection is made, which takes its ODBC options; the service's start
  // reads them again into this same value, after it has brought older forms up to date.
  Settings settings;
  std::string computer_name;
  CompanionNames companion_names;
};

// The service with everything it drives, linked. Build it after the instance lock is held.
class ServiceAssembly {
 public:
  ServiceAssembly(const ServicePorts& ports, ServiceOptions options);
  ~ServiceAssembly();
  ServiceAssembly(const ServiceAssembly&) = delete;
  ServiceAssembly& operator=(const ServiceAssembly&) = delete;

  TfTrvBackupMain& Service() { return service_; }
  // The settings as the start read them.
  const Settings& SettingsInEffect() const { return options_.settings; }
  // Readiness: the service manager stops timing the start.
  void StartFinished() { progress_.Finish(); }

 private:
  ServiceOptions options_;
  ServiceState state_;
  ProcessValues values_;
  SettingsFile settings_file_;
  StartProgress progress_;
  ProgressingSqlConnection connection_;
  SqlAndLog sql_;
  SqlBrowser browser_;
  MonitorHttp web_;
  TdMFunc monitor_;
  ProgressingProbe probe_;
  KeyPart keypart_;
  BackupWorkLock work_lock_;
  RestoreTestRecord restore_record_;
  CoreChainRestorer restorer_;
  RestoreTest restore_tests_;
  ScheduledJobs jobs_;
  StatusFileWriter status_file_;
  std::unique_ptr<CompanionStage> companion_;
  TfTrvBackupMain service_;
};

}  // namespace ardenkeep

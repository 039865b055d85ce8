#include "app/run_service.h"

#include <exception>
#include <iostream>
#include <memory>

#include "app/status_file.h"
#include "backup/backup_engine.h"
#include "companion/companion_supervisor.h"
#include "crypto/ed25519_verifier.h"
#include "db/bookkeeping.h"
#include "db/com_sql.h"
#include "db/odbc_connection.h"
#include "db/odbc_options.h"
#include "keypart/keypart.h"
#include "log/event_log.h"
#include "monitor/mfunc.h"
#include "platform/platform.h"
#include "service/scheduler.h"
#include "service/tf_trv_backup_main.h"
#include "settings/setting_checks.h"
#include "settings/settings.h"

namespace ardenkeep {
namespace {

// Tells the service manager, before each round trip of the start to SQL Server or the
// monitoring server, that the start is still moving. A slow or silent server then costs the
// start one step allowance per round trip, and only a step that outlasts its allowance fails
// it, instead of the start as a whole running into the manager's time-out while it is
// progressing. Statements count as steps too: each may wait for the server as long as a connect.
class StartProgress {
 public:
  explicit StartProgress(PlatformServiceHost& host) : host_(host) {}
  void Step() {
    if (starting_) host_.NotifyStartProgressing();
  }
  // From readiness on, nothing is extended: the manager no longer times the start.
  void Finish() { starting_ = false; }

 private:
  PlatformServiceHost& host_;
  bool starting_ = true;
};

class ProgressingSqlConnection : public SqlConnection {
 public:
  ProgressingSqlConnection(SqlConnection& inner, StartProgress& progress)
      : inner_(inner), progress_(progress) {}
  void Open(const SqlConnectParams& params) override {
    progress_.Step();
    inner_.Open(params);
  }
  void Close() override { inner_.Close(); }
  bool Connected() const override { return inner_.Connected(); }
  SqlResult Query(const std::string& sql, StatementTimeLimit limit) override {
    progress_.Step();
    return inner_.Query(sql, limit);
  }
  int64_t Execute(const std::string& sql, StatementTimeLimit limit) override {
    progress_.Step();
    return inner_.Execute(sql, limit);
  }

 private:
  SqlConnection& inner_;
  StartProgress& progress_;
};

class ProgressingProbe : public MonitorProbe {
 public:
  ProgressingProbe(MonitorProbe& inner, StartProgress& progress)
      : inner_(inner), progress_(progress) {}
  bool ProbeServer() override {
    progress_.Step();
    return inner_.ProbeServer();
  }

 private:
  MonitorProbe& inner_;
  StartProgress& progress_;
};

// The companion stage and everything only it uses; built only when the Companion setting is on.
struct CompanionStage {
  CompanionStage(std::unique_ptr<ServiceControl> service_control, TdMFunc& monitor, FileSystem& fs,
                 Clock& clock, EventLog& log, SettingsFile& settings, ServiceState& state,
                 const CompanionNames& names, const std::string& home, DownloadRules rules)
      : control(std::move(service_control)),
        releases(fs, home + kInstalledReleasesFileName),
        download(monitor, fs, verifier, clock, releases, std::move(rules), &std::cerr),
        services(*control, clock, log),
        supervision(CompanionParts{services, download, fs, settings, log, monitor, state, names,
                                   home, &std::cerr}) {}

  std::unique_ptr<ServiceControl> control;
  Ed25519Verifier verifier;
  InstalledReleases releases;
  VerifiedDownload download;
  ServiceControlHelpers services;
  CompanionSupervision supervision;
};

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

int OnceExitStatus(TickOutcome outcome, int job_failures) {
  switch (outcome) {
    case TickOutcome::kEndedEarly:
      return kExitTickEndedEarly;
    case TickOutcome::kJobsNotReached:
    case TickOutcome::kNoBackupCanRun:
      return kExitJobsNotReached;
    case TickOutcome::kJobsReached:
      break;
  }
  return job_failures > 0 ? kExitJobFailed : kExitDone;
}

int RunService(const RunOptions& options, PlatformServiceHost& host) {
  const Platform platform;
  StartProgress progress(host);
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

  const std::unique_ptr<Clock> clock_owner = platform.MakeClock(options.start);
  Clock& clock = *clock_owner;
  ProcessValues values;
  ServiceState state;
  SettingsFile settings_file(fs, options.home);
  // Read here for the wiring (the ODBC options, the companion); the start reads them again into
  // this same value, after it has brought old forms up to date.
  Settings settings;
  try {
    settings = ReadSettings(settings_file, options.default_password, options.home);
  } catch (const std::exception& e) {  // as the start's own read would end the start
    return StartFailed(e.what());
  }

  OdbcConnection odbc(ReadOdbcOptions(settings.OdbcOptions).options);
  ProgressingSqlConnection connection(odbc, progress);
  ComSql sql(connection, values, settings, options.statement_limit);
  Bookkeeping bookkeeping(sql, values);
  EventLog log(values, bookkeeping, fs, clock, settings_file, &std::cerr,
               host.FailurePriorityMark());
  sql.SetEventLogger(&log);

  const std::unique_ptr<Network> network = platform.MakeNetwork();
  const std::unique_ptr<HttpClient> http = platform.MakeHttpClient();
  SqlBrowser browser(*network);
  sql.SetSqlBrowser(&browser);
  TdMFunc monitor(values, settings, *network, *http, {}, &std::cerr);
  ProgressingProbe probe(monitor, progress);

  BackupEngine backups(settings, state, values, sql, fs, clock, log, monitor);
  KeyPart keypart(sql, clock, log, monitor, state);
  Scheduler scheduler(settings, state, clock, log, monitor, backups, keypart, &std::cerr);

  StatusFileWriter status_file(fs, options.home, &std::cerr);

  std::unique_ptr<CompanionStage> companion;
  if (settings.Companion) {
    companion = std::make_unique<CompanionStage>(
        platform.MakeServiceControl(), monitor, fs, clock, log, settings_file, state,
        platform.Companion(), options.home,
        DownloadRules{settings.CompanionPublicKey, settings.CompanionMaxBytes});
  }

  TfTrvBackupMain service(ServiceParts{
      settings, state, values, clock, settings_file, options.default_password, options.home, sql,
      bookkeeping, log, probe, keypart, scheduler, companion ? &companion->supervision : nullptr,
      &std::cerr, platform.ComputerName(), &status_file});
  bool started = false;
  try {
    service.ServiceStart(started);
  } catch (const std::exception& e) {
    return StartFailed(e.what());
  }
  if (const std::string drive = MissingBackupDrive(fs, settings.BKPath); !drive.empty())
    std::cerr << "ardenkeep: " << drive << std::endl;
  progress.Finish();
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

/*
 * Builds and links the service's objects: the ServiceAssembly constructor creates every part in
 * member order, each taking references to parts built before it, and hands them to
 * TfTrvBackupMain. Two decorators sit in front of the SQL connection and the monitoring probe and
 * call StartProgress::Step before forwarding, so each round trip during the start tells the
 * service manager the start is moving. CompanionStage is built only when the Companion setting is
 * on; otherwise the service gets no supervision.
 */
#include "app/service_assembly.h"

#include <utility>

#include "companion/companion_supervisor.h"
#include "companion/installed_releases.h"
#include "companion/service_control_helpers.h"
#include "companion/verified_download.h"
#include "crypto/ed25519_verifier.h"

namespace ardenkeep {

// Members are built in declaration order (sql, bookkeeping, log), so Bookkeeping gets a built
// ComSql and EventLog a built Bookkeeping; reordering the fields would hand out references to
// unbuilt objects.
SqlAndLog::SqlAndLog(SqlConnection& connection, ProcessValues& values, const Settings& settings,
                     StatementTimeLimit statement_limit, FileSystem& fs, Clock& clock,
                     SettingsFile& settings_file, std::ostream* echo, bool journal)
    : sql(connection, values, settings, statement_limit),
      bookkeeping(sql, values),
      log(values, bookkeeping, fs, clock, settings_file, echo, journal) {}

// backups is declared before scheduler, so the scheduler receives a BackupEngine that already
// exists; the null pointers in Links are passed through as given.
ScheduledJobs::ScheduledJobs(const Settings& settings, ServiceState& state, ProcessValues& values,
                             ComSql& sql, FileSystem& fs, Clock& clock, Links links,
                             std::ostream* diagnostics)
    : backups(settings, state, values, sql, fs, clock, links.log, links.reports, links.written),
      scheduler(settings, state, clock, links.log, links.reports, backups, links.keypart,
                diagnostics, links.work_lock, links.restore_tests) {}

void ProgressingSqlConnection::Open(const SqlConnectParams& params) {
  // The step comes before the call, so the manager hears of progress before the wait on the server
  // begins; Close and Connected forward without a step.
  progress_.Step();
  inner_.Open(params);
}

SqlResult ProgressingSqlConnection::Query(const std::string& sql, StatementTimeLimit limit) {
  progress_.Step();
  return inner_.Query(sql, limit);
}

int64_t ProgressingSqlConnection::Execute(const std::string& sql, StatementTimeLimit limit) {
  progress_.Step();
  return inner_.Execute(sql, limit);
}

int64_t ProgressingSqlConnection::ExecuteReporting(const std::string& sql, StatementTimeLimit limit,
                                                   const SqlMessageHandler& on_message) {
  progress_.Step();
  return inner_.ExecuteReporting(sql, limit, on_message);
}

bool ProgressingProbe::ProbeServer() {
  // Each probe of the monitoring server counts as one start step, like a SQL round trip.
  progress_.Step();
  return inner_.ProbeServer();
}

// Field order matters: control comes first so services can dereference it, and verifier is
// default-built before download takes a reference to it. The releases file sits directly under
// home, which ends in a separator.
struct CompanionStage {
  CompanionStage(std::unique_ptr<ServiceControl> service_control, TdMFunc& monitor, FileSystem& fs,
                 Clock& clock, EventLog& log, SettingsFile& settings, ServiceState& state,
                 const CompanionNames& names, const std::string& home, DownloadRules rules,
                 std::ostream* journal)
      : control(std::move(service_control)),
        releases(fs, home + kInstalledReleasesFileName),
        download(monitor, fs, verifier, clock, releases, std::move(rules), journal),
        services(*control, clock, log),
        supervision(CompanionParts{services, download, fs, settings, log, monitor, state, names,
                                   home, journal}) {}

  std::unique_ptr<ServiceControl> control;
  Ed25519Verifier verifier;
  InstalledReleases releases;
  VerifiedDownload download;
  ServiceControlHelpers services;
  CompanionSupervision supervision;
};

namespace {

// A missing host means stderr is not treated as the journal.
bool StderrIsJournal(const PlatformServiceHost* host) {
  return host != nullptr && host->StderrIsJournal();
}

}  // namespace

// options is moved into options_ first, so every later initializer reads options_, never the
// moved-from argument. connection_ wraps the caller's connection, so every statement sql_ issues
// steps the start progress.
ServiceAssembly::ServiceAssembly(const ServicePorts& ports, ServiceOptions options)
    : options_(std::move(options)),
      settings_file_(ports.fs, options_.home),
      progress_(ports.host),
      connection_(ports.connection, progress_),
      sql_(connection_, values_, options_.settings, options_.statement_limit, ports.fs, ports.clock,
           settings_file_, ports.diagnostics, StderrIsJournal(ports.host)),
      browser_(ports.network),
      web_(ports.http),
      monitor_(values_, options_.settings, ports.network, web_, {}, ports.diagnostics),
      probe_(monitor_, progress_),
      keypart_(sql_.sql, ports.clock, sql_.log, monitor_, state_),
      work_lock_(ports.fs, options_.home),
      restore_record_(ports.fs, options_.home),
      restorer_(options_.settings, sql_.sql, ports.fs, ports.clock),
      restore_tests_(options_.settings, sql_.sql, ports.fs, ports.clock, sql_.log, restorer_,
                     restore_record_),
      jobs_(options_.settings, state_, values_, sql_.sql, ports.fs, ports.clock,
            {sql_.log, monitor_, keypart_, nullptr, &work_lock_, &restore_tests_},
            ports.diagnostics),
      status_file_(ports.fs, options_.home, ports.diagnostics),
      companion_(options_.settings.Companion
                     ? std::make_unique<CompanionStage>(
                           ports.make_service_control(), monitor_, ports.fs, ports.clock, sql_.log,
                           settings_file_, state_, options_.companion_names, options_.home,
                           DownloadRules{options_.settings.CompanionPublicKey,
                                         options_.settings.CompanionMaxBytes},
                           ports.diagnostics)
                     : nullptr),
      service_(ServiceParts{options_.settings, state_, values_, ports.clock, settings_file_,
                            options_.default_password, options_.home, sql_.sql, sql_.bookkeeping,
                            sql_.log, probe_, keypart_, jobs_.scheduler,
                            companion_ ? &companion_->supervision : nullptr, ports.diagnostics,
                            options_.computer_name, &status_file_}) {
  // browser_ is declared after sql_, so it does not yet exist when sql_ is built; it is linked in
  // here, once every member is constructed.
  sql_.sql.SetSqlBrowser(&browser_);
}

// Defined here, where CompanionStage is a complete type, because destroying the unique_ptr needs
// its definition.
ServiceAssembly::~ServiceAssembly() = default;

}  // namespace ardenkeep

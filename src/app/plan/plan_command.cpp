#include "app/plan/plan_command.h"

#include "app/plan/dry_run_file_system.h"
#include "app/plan/dry_run_log.h"
#include "app/plan/dry_run_ports.h"
#include "app/plan/dry_run_sql.h"
#include "app/service_assembly.h"
#include "backup/backup_naming.h"
#include "common/paths.h"
#include "service/tf_trv_backup_main.h"
#include "settings/settings.h"

namespace ardenkeep {
namespace {

constexpr int64_t kDayMs = 86'400'000;

// "full <db> <path>" or "differential <db> <path>": the kind and the database are read back
// from the file name, as the retention pass reads them.
std::string DescribeBackup(const Settings& settings, const std::string& path) {
  const std::string name = FileNameOf(path);
  for (const std::string& db : settings.BackupDB) {
    if (db.empty()) continue;
    if (BackupFileDate(name, db, ".ful")) return "full " + db + " " + path;
    if (BackupFileDate(name, db, ".inc")) return "differential " + db + " " + path;
  }
  return "backup " + path;
}

}  // namespace

void RunPlan(const PlanOptions& options, FileSystem& real_files, std::ostream& out,
             std::ostream& diagnostics) {
  DryRunFileSystem files(real_files);
  PlanClock clock(options.from);
  ProcessValues values;
  ServiceState state;
  SettingsFile settings_file(files, options.home);
  const Settings settings =
      ReadStartSettings(settings_file, options.default_password, options.home, values);
  // The plan still shows what the schedule holds: that is what the login, once set, starts.
  if (!SqlLoginSet(settings))
    diagnostics << "ardenkeep: no SQL Server login is set (Name, ID, Password): the service runs "
                   "none of this until it is\n";
  if (const std::string cause = NoBackupCause(settings); !cause.empty())
    diagnostics << "ardenkeep: no backup can ever run: " << cause << "\n";

  DryRunSqlServer server;
  SqlAndLog sql(server, values, settings, kStatementTimeLimit, files, clock, settings_file, nullptr,
                false);
  DryRunLog log(sql.log, files);
  NoReports reports;
  DryRunKeyPart keypart;
  DryRunBackupFiles backups(files);
  DryRunRestoreTests restore_tests;
  ScheduledJobs jobs(settings, state, values, sql.sql, files, clock,
                     {log, reports, keypart, &backups, nullptr, &restore_tests}, nullptr);

  // The start's connect, which picks the event log's sink: the plan takes SQL Server as
  // reachable, so events go where they would go on a working day.
  sql.sql.ConnectDatabase();
  sql.sql.DisconnectDatabase();

  const int64_t interval_ms = static_cast<int64_t>(settings.TimerInt) * 1000;
  for (int64_t at = 0; at < options.days * kDayMs; at += interval_ms) {
    clock.SetElapsed(std::chrono::milliseconds(at));
    const std::string when = FormatDateTime(clock.LocalNow());
    JobTally tally;  // what the jobs did: the plan lists the jobs themselves
    jobs.scheduler.RunSchedule(tally);
    // In the order the scheduler takes them: the log trim, the backups, KeyPart, the restore
    // test, retention (its deletions, then why it keeps what it keeps past the period).
    for (const DryRunLog::Trim& trim : log.TakeTrims())
      out << when << " trim-log " << trim.path << " " << trim.lines << "\n";
    for (const std::string& path : backups.TakeBackups())
      out << when << " " << DescribeBackup(settings, path) << "\n";
    for (const std::string& db : keypart.TakeOffers()) out << when << " keypart " << db << "\n";
    if (restore_tests.TakeOffer()) {
      for (const std::string& db : settings.BackupDB)
        if (!db.empty()) out << when << " restore-test " << db << "\n";
    }
    for (const std::string& path : files.TakeDeleted()) out << when << " delete " << path << "\n";
    for (const DryRunLog::Kept& kept : log.TakeKept())
      out << when << " kept " << kept.database << " " << kept.why << "\n";
  }
}

}  // namespace ardenkeep

#include "service/tf_trv_backup_main.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "backup/log_clearing.h"
#include "common/program_info.h"
#include "common/text.h"
#include "service/scheduler.h"
#include "settings/settings.h"

namespace ardenkeep {
namespace {

constexpr int32_t kMinTimerInt = 500;
constexpr int32_t kRaisedTimerInt = 1000;
constexpr int64_t kFirstTickMs = 3000;
constexpr const char* kNoBackupEvent = "Backup Schedule Empty!!!";

}  // namespace

int32_t TickIntervalSeconds(int32_t timer_int) {
  return timer_int < kMinTimerInt ? kRaisedTimerInt : timer_int;
}

bool SqlLoginSet(const Settings& settings) {
  return !settings.DbHost.empty() && !settings.DbUser.empty() && !settings.DbPassword.empty();
}

TfTrvBackupMain::TfTrvBackupMain(ServiceParts parts)
    : parts_(std::move(parts)), settings_(parts_.settings), state_(parts_.state) {}

Settings ReadStartSettings(const SettingsFile& file, const std::string& default_password,
                           const std::string& exe_dir, ProcessValues& values) {
  values.ExeDir = exe_dir;
  values.LogSinkMode = LogSink::kFileOnly;  // until the settings are read
  Settings settings = ReadSettings(file, default_password, exe_dir);
  settings.TimerInt = TickIntervalSeconds(settings.TimerInt);
  values.LogSinkMode = InitialLogSinkMode(file);
  values.CurrentDatabase = settings.BackupDB[0];
  return settings;
}

void TfTrvBackupMain::ServiceStart(bool& Started) {
  ProcessValues& v = parts_.values;
  timer1_.Enabled = false;
  running_since_ = parts_.clock.LocalNow();
  // Every date the program stores, compares or parses is "yyyy-mm-dd": the date helpers of
  // common/clock.h produce and parse nothing else, so there is no process-wide format to set.
  v.LastFileLogLine.clear();
  v.ProgramVersion = GetProgramVersion();
  // Only the start rewrites an older form of a setting: a command that reads must not write.
  MigrateOldForms(parts_.settings_file);
  settings_ = ReadStartSettings(parts_.settings_file, parts_.default_password, parts_.exe_dir, v);
  ReportUnusableSettings(parts_.settings_file, parts_.diagnostics);

  // One connect to learn the server's capabilities and pick the event log's sink.
  parts_.sql.ConnectDatabase();
  parts_.sql.DisconnectDatabase();

  state_.CustomerCode.clear();
  state_.ComputerName = parts_.computer_name;

  v.TransportMode = ReadTransportModeOrDefault();
  v.MonitorReachable = parts_.probe.ProbeServer();

  InitFromDatabase();
  PrepareBookkeepingTables();
  SayWhenNoBackupCanRun();

  timer1_.Arm(kFirstTickMs, parts_.clock.SteadyNow());

  parts_.log.LogEvent("", "Ardenkeep Start");
  parts_.log.FlushFileLog();
  Started = true;
}

// T0246 is read before the start creates it, so on a database that does not have it yet the
// read fails; without this the service could never start and never create the table. The tick
// forgives it too: when SQL Server was down at the start, the table is created only by the
// tick that completes the start-time database work, and the tick reads T0246 before that.
// Only a missing T0246 is forgiven: any other failure still ends the start or the tick.
std::string TfTrvBackupMain::ReadTransportModeOrDefault() {
  try {
    return parts_.bookkeeping.ReadTransportMode();
  } catch (const std::exception&) {
    if (!parts_.sql.ConnectDatabase() || parts_.sql.TableExists("T0246")) throw;
    parts_.sql.DisconnectDatabase();
    return kSocketTransport;
  }
}

void TfTrvBackupMain::PrepareBookkeepingTables() {
  parts_.bookkeeping.EnsureBookkeepingTables();
  parts_.bookkeeping.RecordProgramVersion(parts_.values.ProgramVersion);
  parts_.bookkeeping.PurgeEventRows();
}

void TfTrvBackupMain::ServiceExecute(ServiceHost& host) {
  using std::chrono::milliseconds;
  constexpr milliseconds kIdleWait{60'000};
  for (;;) {
    const milliseconds now = parts_.clock.SteadyNow();
    const milliseconds wait =
        timer1_.Enabled ? std::max(milliseconds(0), timer1_.DueAt() - now) : kIdleWait;
    bool honoured = false;
    switch (host.WaitForRequest(wait)) {
      case ServiceHost::Request::kStop:
        ServiceStop(honoured);
        if (honoured) return;
        break;
      case ServiceHost::Request::kShutdown:
        return;
      case ServiceHost::Request::kPause:
        ServicePause(honoured);
        break;
      case ServiceHost::Request::kContinue:
        ServiceContinue(honoured);
        break;
      case ServiceHost::Request::kNone:
        if (timer1_.Enabled && parts_.clock.SteadyNow() >= timer1_.DueAt()) Timer1Timer();
        break;
    }
  }
}

void TfTrvBackupMain::ServiceStop(bool& Stopped) {
  timer1_.Enabled = false;
  // A log file that cannot be written must not turn a stop into a crash: the stop goes ahead
  // and says on stderr what could not be recorded.
  try {
    parts_.log.LogEvent("", "Ardenkeep Stop");
  } catch (const std::exception& e) {
    Diagnose(std::string("ardenkeep: the stop was not logged: ") + e.what());
  }
  parts_.log.FlushFileLog();
  Stopped = true;
}

// Pausing leaves the timer alone: backups go on while the service is paused.
void TfTrvBackupMain::ServicePause(bool& Paused) { Paused = true; }

void TfTrvBackupMain::ServiceContinue(bool& Continued) { Continued = true; }

void TfTrvBackupMain::Timer1Timer() {
  timer1_.Enabled = false;
  parts_.sql.ForgetInstanceLookup();
  tally_ = JobTally{};
  stages_.clear();
  // Read only for a record: the stages' own readings of the clock stay where they were.
  const LocalTime started = parts_.tick_recorder != nullptr ? parts_.clock.LocalNow() : LocalTime{};
  last_tick_ = TickOutcome::kEndedEarly;
  std::string error;
  try {
    const bool no_backup = SayWhenNoBackupCanRun();
    last_tick_ = RunTickStages();
    if (no_backup) last_tick_ = TickOutcome::kNoBackupCanRun;
  } catch (const std::exception& e) {
    // One failure ends only this tick's remaining stages; the next tick starts afresh.
    error = e.what();
    Diagnose("ardenkeep: tick ended early: " + error);
  } catch (...) {
    error = "unknown error";
    Diagnose("ardenkeep: tick ended early");
  }
  parts_.log.FlushFileLog();
  if (parts_.tick_recorder != nullptr) {
    parts_.tick_recorder->RecordTick(
        TickRecord{running_since_, started, parts_.clock.LocalNow(), stages_, last_tick_,
                   tally_.JobsDone, tally_.JobFailures, tally_.JobFailureTexts, error,
                   parts_.values.LogSinkMode, tally_.LowDiskSpacePath});
  }
  // 64-bit milliseconds: every TimerInt the settings can hold is a valid pause.
  timer1_.Arm(static_cast<int64_t>(settings_.TimerInt) * 1000, parts_.clock.SteadyNow());
}

TickOutcome TfTrvBackupMain::RunTickStages() {
  ProcessValues& v = parts_.values;
  Begin("transport mode");
  v.TransportMode = ReadTransportModeOrDefault();
  Begin("monitor probe");
  v.MonitorReachable = parts_.probe.ProbeServer();
  if (!SqlLoginSet(settings_)) return TickOutcome::kJobsNotReached;

  Begin("log purge");
  parts_.log.PurgeProgramLog();
  if (state_.DatabaseInitDone) CheckDatabasesOnServerDaily();
  if (!state_.LeftInSimpleRecovery.empty()) {
    // Before anything else touches those databases: until it succeeds, their log chain is
    // broken and each tick counts them as failed.
    Begin("recovery model");
    RetryFullRecovery(parts_.sql, parts_.log, state_, tally_);
  }
  if (state_.DatabaseInitDone) {
    Begin("KeyPart requests");
    CheckKeyPartRequests(FormatDate(parts_.clock.LocalNow()), tally_);
  } else {
    Begin("database work");
    InitFromDatabase();
    // What the start could not do without the server: create or migrate the service's tables
    // (a fresh database has no T0246 until then), record the version and purge old events.
    if (state_.DatabaseInitDone) PrepareBookkeepingTables();
  }
  state_.CompanionCommand.clear();
  if (!state_.DatabaseInitDone) return TickOutcome::kJobsNotReached;
  if (parts_.companion != nullptr) {
    Begin("companion");
    parts_.companion->SuperviseCompanion();
  }
  Begin("schedule");
  parts_.scheduler.RunSchedule(tally_);
  return TickOutcome::kJobsReached;
}

void TfTrvBackupMain::Diagnose(const std::string& line) {
  if (parts_.diagnostics != nullptr) *parts_.diagnostics << line << std::endl;
}

void TfTrvBackupMain::CheckKeyPartRequests(const std::string& today, JobTally& tally) {
  for (int i = 0; i < Settings::kSlots; ++i) {
    if (settings_.KeyPartFlag[i])
      parts_.keypart.RunKeyPart("1", today, settings_.BackupDB[i], tally);
  }
}

void TfTrvBackupMain::InitFromDatabase() {
  ComSql& sql = parts_.sql;
  state_.CompanionCommand.clear();
  if (!sql.ConnectDatabase()) return;
  state_.ServerYear = sql.DetectServerYear();
  CheckDatabasesOnServer();

  const int64_t pixelhold =
      sql.OpenQuery("select count(*) from master.dbo.sysdatabases where name = 'Pixelhold' ")
          .FirstInt();
  if (pixelhold > 0 && !HasSlotNamed("PIXELHOLD")) {
    for (auto& slot : settings_.BackupDB) {
      if (slot.empty()) {
        slot = "Pixelhold";
        break;
      }
    }
    WriteDBServerSection(parts_.settings_file, settings_);
  }

  const SqlResult customer =
      sql.OpenQuery("select C001 from " + BracketName(settings_.BackupDB[0]) +
                    ".dbo.T0101 where (C000 = '**' or C000 = '*') ");
  if (!customer.Empty()) state_.CustomerCode = customer.Text(0, "C001");

  state_.DatabaseInitDone = true;
  sql.DisconnectDatabase();
}

void TfTrvBackupMain::CheckDatabasesOnServer() {
  databases_checked_on_ = FormatDate(parts_.clock.LocalNow());
  try {
    for (const std::string& db : settings_.BackupDB) {
      if (db.empty()) continue;
      // The server compares the name by its own collation, as it will when the backup names it.
      const int64_t found =
          parts_.sql
              .OpenQuery("select count(*) from master.dbo.sysdatabases where name = " +
                         SqlLiteral(db))
              .FirstInt();
      if (found == 0) parts_.log.JournalLine("database " + db + " is not on the server");
    }
  } catch (const std::exception& e) {
    parts_.log.JournalLine(std::string("the databases on the server could not be checked: ") +
                           e.what());
  }
}

void TfTrvBackupMain::CheckDatabasesOnServerDaily() {
  if (FormatDate(parts_.clock.LocalNow()) == databases_checked_on_) return;
  if (!parts_.sql.ConnectDatabase()) return;
  CheckDatabasesOnServer();
  parts_.sql.DisconnectDatabase();
}

// Without this a schedule that can never back up (no full type, no backup folder) runs its
// ticks in silence, day after day.
bool TfTrvBackupMain::SayWhenNoBackupCanRun() {
  const std::string cause = NoBackupCause(settings_);
  if (cause.empty()) return false;
  // Its journal line is written before the log is, so a log file that cannot be written costs
  // only the record, never the tick's other stages.
  try {
    parts_.log.LogFailureWithDetail("", kNoBackupEvent, cause);
  } catch (const std::exception& e) {
    Diagnose(std::string("ardenkeep: ") + kNoBackupEvent + " was not logged: " + e.what());
  }
  return true;
}

bool TfTrvBackupMain::HasSlotNamed(const std::string& upper_name) const {
  for (const auto& slot : settings_.BackupDB)
    if (AsciiUpper(slot) == upper_name) return true;
  return false;
}

}  // namespace ardenkeep

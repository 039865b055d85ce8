#include "service/tf_trv_backup_main.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "common/program_info.h"
#include "common/text.h"
#include "settings/settings.h"

namespace ardenkeep {
namespace {

constexpr int32_t kMinTimerInt = 500;
constexpr int32_t kRaisedTimerInt = 1000;
constexpr int64_t kFirstTickMs = 3000;

}  // namespace

TfTrvBackupMain::TfTrvBackupMain(ServiceParts parts)
    : parts_(std::move(parts)), state_(parts_.state) {}

void TfTrvBackupMain::ServiceStart(bool& Started) {
  ProcessValues& v = parts_.values;
  timer1_.Enabled = false;
  // Every date the program stores, compares or parses is "yyyy-mm-dd": the date helpers of
  // common/clock.h produce and parse nothing else, so there is no process-wide format to set.
  v.LastFileLogLine.clear();
  v.LogSinkMode = "2";
  v.ExeDir = parts_.exe_dir;
  v.ProgramVersion = GetProgramVersion();
  LoadDefaults(state_, v);
  ReadSettings(parts_.settings, parts_.default_password, state_, v);
  ReportUnusableSettings(parts_.settings, parts_.diagnostics);

  // One connect to learn the server's capabilities and pick the event log's sink.
  parts_.sql.ConnectDatabase();
  parts_.sql.DisconnectDatabase();

  state_.CustomerCode.clear();
  state_.ComputerName = GetComputerNameText();

  v.TransportMode = ReadTransportModeAtStart();
  v.MonitorReachable = parts_.probe.ProbeServer();

  InitFromDatabase();

  parts_.bookkeeping.EnsureBookkeepingTables();
  parts_.bookkeeping.RecordProgramVersion(v.ProgramVersion);
  parts_.bookkeeping.PurgeEventRows();

  if (state_.TimerInt < kMinTimerInt) state_.TimerInt = kRaisedTimerInt;
  timer1_.Arm(kFirstTickMs, parts_.clock.SteadyNow());

  parts_.log.LogEvent("", "Ardenkeep Start");
  Started = true;
}

// T0246 is read before the start creates it, so on a database that does not have it yet the
// read fails; without this the service could never start and never create the table. Only a
// missing T0246 is forgiven: any other failure still ends the start.
std::string TfTrvBackupMain::ReadTransportModeAtStart() {
  try {
    return parts_.bookkeeping.ReadTransportMode();
  } catch (const std::exception&) {
    if (!parts_.sql.ConnectDatabase() || parts_.sql.TableExists("T0246")) throw;
    parts_.sql.DisconnectDatabase();
    return "1";
  }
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
  parts_.log.LogEvent("", "Ardenkeep Stop");
  Stopped = true;
}

// Pausing leaves the timer alone: backups go on while the service is paused.
void TfTrvBackupMain::ServicePause(bool& Paused) { Paused = true; }

void TfTrvBackupMain::ServiceContinue(bool& Continued) { Continued = true; }

void TfTrvBackupMain::Timer1Timer() {
  timer1_.Enabled = false;
  try {
    RunTickStages();
  } catch (const std::exception& e) {
    // One failure ends only this tick's remaining stages; the next tick starts afresh.
    if (parts_.diagnostics != nullptr)
      *parts_.diagnostics << "ardenkeep: tick ended early: " << e.what() << std::endl;
  } catch (...) {
    if (parts_.diagnostics != nullptr)
      *parts_.diagnostics << "ardenkeep: tick ended early" << std::endl;
  }
  // 64-bit milliseconds: every TimerInt the settings can hold is a valid pause.
  timer1_.Arm(static_cast<int64_t>(state_.TimerInt) * 1000, parts_.clock.SteadyNow());
}

void TfTrvBackupMain::RunTickStages() {
  ProcessValues& v = parts_.values;
  v.TransportMode = parts_.bookkeeping.ReadTransportMode();
  v.MonitorReachable = parts_.probe.ProbeServer();
  if (v.DbHost.empty() || v.DbUser.empty() || v.DbPassword.empty()) return;

  parts_.log.PurgeProgramLog();
  if (state_.DatabaseInitDone) {
    CheckKeyPartRequests(FormatDate(parts_.clock.LocalNow()));
  } else {
    InitFromDatabase();
  }
  state_.CompanionCommand.clear();
  if (!state_.DatabaseInitDone) return;
  if (parts_.companion != nullptr) parts_.companion->SuperviseCompanion();
  parts_.scheduler.RunSchedule();
}

void TfTrvBackupMain::CheckKeyPartRequests(const std::string& today) {
  for (int i = 0; i < ServiceState::kSlots; ++i) {
    if (state_.KeyPartFlag[i]) parts_.keypart.RunKeyPart("1", today, state_.BackupDB[i]);
  }
}

void TfTrvBackupMain::InitFromDatabase() {
  ComSql& sql = parts_.sql;
  state_.CompanionCommand.clear();
  if (!sql.ConnectDatabase()) return;
  state_.ServerYear = sql.DetectServerYear();

  const int64_t pixelhold =
      sql.OpenQuery("select count(*) from master.dbo.sysdatabases where name = 'Pixelhold' ")
          .FirstInt();
  if (pixelhold > 0 && !HasSlotNamed("PIXELHOLD")) {
    for (auto& slot : state_.BackupDB) {
      if (slot.empty()) {
        slot = "Pixelhold";
        break;
      }
    }
    WriteDBServerSection(parts_.settings, state_, parts_.values);
  }

  const SqlResult customer = sql.OpenQuery("select C001 from " + BracketName(state_.BackupDB[0]) +
                                           ".dbo.T0101 where (C000 = '**' or C000 = '*') ");
  if (!customer.Empty()) state_.CustomerCode = customer.Text(0, "C001");

  state_.DatabaseInitDone = true;
  sql.DisconnectDatabase();
}

bool TfTrvBackupMain::HasSlotNamed(const std::string& upper_name) const {
  for (const auto& slot : state_.BackupDB)
    if (AsciiUpper(slot) == upper_name) return true;
  return false;
}

}  // namespace ardenkeep

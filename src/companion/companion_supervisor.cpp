#include "companion/companion_supervisor.h"

#include "common/error.h"
#include "monitor/report_codes.h"
#include "settings/settings.h"

namespace ardenkeep {
namespace {

// One row per start code: 0, 1, 2, -1, -2, -3, -4.
struct StartRow {
  int start_code;
  const char* msg;
  const char* code;
};
using StartTable = StartRow[7];

constexpr StartTable kPlainStart = {
    {0, "Orlin Start", "00"},
    {1, "Orlin Start실패", "02"},
    {2, "Orlin 서비스를 재계할 상태가 아님", "53"},
    {-1, "Orlin 서비스가 존재하지 않음", "54"},
    {-2, "Orlin SCM 접속할 수 없음", "34"},
    {-3, "Orlin SCM Open못함", "33"},
    {-4, "Orlin 상태쿼리실패-->Start실패", "35"},
};

constexpr StartTable kDownloadFailedStart = {
    {0, "Orlin Down실패-->기존파일로 Start", "11"},
    {1, "Orlin Down실패-->Start실패", "12"},
    {2, "Orlin Down실패-->서비스를 재계할 상태가 아님", "16"},
    {-1, "Orlin Down실패-->서비스가 존재하지 않음", "13"},
    {-2, "Orlin Down실패-->SCM 접속할 수 없음", "18"},
    {-3, "Orlin Down실패-->서비스관리자Open못함", "14"},
    {-4, "Orlin Down실패-->상태쿼리실패", "17"},
};

constexpr StartTable kStopFailedStart = {
    {0, "Orlin StopX-->기존파일로 Start", "21"},
    {1, "Orlin StopX-->기존파일로 Start실패", "22"},
    {2, "Orlin StopX-->서비스를 재계할 상태가 아님", "27"},
    {-1, "Orlin StopX-->서비스가 존재하지 않음", "23"},
    {-2, "Orlin StopX-->SCM 접속할 수 없음", "28"},
    {-3, "Orlin StopX-->SCM Open못함", "24"},
    {-4, "Orlin StopX-->상태쿼리실패", "29"},
};

constexpr StartTable kRestart = {
    {0, "Orlin ReStart", "00"},
    {1, "Orlin ReStart실패", "03"},
    {2, "Orlin 서비스를 재계할 상태가 아님", "53"},
    {-1, "Orlin 서비스가 존재하지 않음", "54"},
    {-2, "Orlin SCM 접속할 수 없음", "34"},
    {-3, "Orlin SCM Open못함", "33"},
    {-4, "Orlin 상태쿼리실패-->Start실패", "35"},
};

// A start code outside the table cannot come from StartServiceAndWait; it tells nothing.
tErrState Row(const StartTable& table, int start_code) {
  for (const StartRow& row : table)
    if (row.start_code == start_code) return {row.msg, row.code};
  return {};
}

enum class DirectivePath { kUpdate, kRestart, kRun };

DirectivePath PathOf(const CompanionDirective& directive) {
  if (directive.UpdateFlag || directive.DirectiveCode == "1") return DirectivePath::kUpdate;
  if (directive.DirectiveCode == "2") return DirectivePath::kRestart;
  return DirectivePath::kRun;
}

}  // namespace

tErrState PlainStartOutcome(int start_code) { return Row(kPlainStart, start_code); }
tErrState DownloadFailedStartOutcome(int start_code) {
  return Row(kDownloadFailedStart, start_code);
}
tErrState StopFailedStartOutcome(int start_code) { return Row(kStopFailedStart, start_code); }
tErrState RestartOutcome(int start_code) { return Row(kRestart, start_code); }

int CompanionSupervision::GetCompanionState() {
  return parts_.services.GetServiceState(parts_.names.service_name);
}

int CompanionSupervision::StartCompanion() {
  return parts_.services.StartServiceAndWait(parts_.names.service_name);
}

int CompanionSupervision::InstallCompanion() {
  return parts_.services.InstallService(parts_.names.service_name, parts_.names.display_name,
                                        ExecutablePath());
}

bool CompanionSupervision::StopCompanionIfRunning() {
  const int state = GetCompanionState();
  // A manager that cannot tell the state cannot say the companion stopped either: its
  // executable may still be running and must not be replaced.
  if (state == kManagerCannotOpen || state == kServiceQueryFailed) return false;
  if (state != kServiceRunning) return true;
  return parts_.services.StopServiceAndWait("", parts_.names.service_name) == 0;
}

bool CompanionSupervision::DownloadCompanion() {
  const CompanionNames& n = parts_.names;
  if (!parts_.download.Fetch(n.executable_download, ExecutablePath())) return false;
  if (!n.driver_library.empty()) {
    const std::string library = parts_.exe_dir + n.driver_library;
    if (!parts_.fs.FileExists(library)) parts_.download.Fetch(n.driver_download, library);
  }
  return true;
}

tErrState CompanionSupervision::InstallOrUpdateCompanion(const std::string& mode) {
  return Deliver(mode == "1" ? Delivery::kInstall : Delivery::kUpdate);
}

tErrState CompanionSupervision::Deliver(Delivery delivery) {
  tErrState outcome;
  try {
    if (DownloadCompanion()) {
      const int install = delivery == Delivery::kInstall ? InstallCompanion() : 0;
      if (install == 2) {
        outcome = {"Orlin SCM OpenX-->설치실패", "31"};
      } else if (install == 3) {
        outcome = {"Orlin 설치실패", "01"};
      } else if (install == 1) {
        outcome = {"Orlin 입력값Err-->설치실패", "01"};
      } else {
        outcome = PlainStartOutcome(StartCompanion());
      }
    } else if (delivery != Delivery::kUpdate) {
      // Nothing in place could be started: told as for a companion that is not installed.
      outcome = {"Orlin DownLoad실패로 Install 할 수 없음", "10"};
    } else {
      outcome = DownloadFailedStartOutcome(StartCompanion());
    }
  } catch (const ArdenkeepError& e) {
    // The executable could not be written: nothing to log or report, but the operator is told.
    if (parts_.diagnostics != nullptr)
      *parts_.diagnostics << "ardenkeep: companion: " << e.what() << std::endl;
  }
  return outcome;
}

void CompanionSupervision::SuperviseCompanion() {
  std::string& command = parts_.state.CompanionCommand;
  command.clear();
  const CompanionDirective directive = ReadCompanionDirective(parts_.settings);
  // An update asked for is tried at once, even within the pause after a failed download.
  if (PathOf(directive) == DirectivePath::kUpdate) parts_.download.RetryNow();
  const int state = GetCompanionState();
  tErrState outcome;
  bool directive_followed = false;
  if (state == kServiceCannotOpen) {
    outcome = InstallOrUpdateCompanion("1");
  } else if (state == kManagerCannotOpen) {
    outcome = {"Orlin 서비스관리자를 열수 없음", "34"};
  } else if (state == kServiceStateUnknown) {
    outcome = {"Orlin 알수없는 에러", "52"};
  } else if (state == kServiceQueryFailed) {
    outcome = {"Orlin 상태쿼리실패", "35"};
  } else if (PathOf(directive) != DirectivePath::kUpdate &&
             !parts_.fs.FileExists(ExecutablePath())) {
    // Installed, but its program is gone: no start can succeed until it is fetched again. An
    // update fetches it anyway; a restart directive waits for the next tick.
    outcome = Deliver(Delivery::kRestore);
  } else {
    directive_followed = true;
    const bool stopped = state == kServiceStopped;
    switch (PathOf(directive)) {
      case DirectivePath::kUpdate:
        outcome = stopped || StopCompanionIfRunning() ? InstallOrUpdateCompanion("2")
                                                      : StopFailedStartOutcome(StartCompanion());
        if (outcome.Code == "00") command = "3";
        break;
      case DirectivePath::kRestart:
        outcome = stopped || StopCompanionIfRunning() ? RestartOutcome(StartCompanion())
                                                      : tErrState{"Orlin Stop실패!!!", "04"};
        if (outcome.Code == "00") command = "3";
        break;
      case DirectivePath::kRun:
        outcome =
            state == kServiceRunning ? tErrState{"", "00"} : PlainStartOutcome(StartCompanion());
        break;
    }
  }
  // Carried out: cleared before anything is logged, so a log that cannot be written never makes
  // the next tick update or restart the companion a second time. Otherwise it stays for a retry.
  if (directive_followed && directive.Present && outcome.Code == "00" &&
      !ClearCompanionDirective(parts_.settings) && parts_.diagnostics != nullptr)
    *parts_.diagnostics << "ardenkeep: cannot clear the companion directive in "
                        << parts_.settings.path() << std::endl;
  if (!outcome.Msg.empty()) parts_.log.LogEvent("", outcome.Msg);
  if (!outcome.Code.empty() || !command.empty())
    parts_.reports.SendReport(kCommandReport, parts_.state.CustomerCode, "", "", outcome.Code,
                              command);
}

}  // namespace ardenkeep

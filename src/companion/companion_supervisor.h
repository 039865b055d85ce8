#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "common/file_system.h"
#include "common/service_state.h"
#include "companion/companion_names.h"
#include "companion/service_control_helpers.h"
#include "companion/verified_download.h"
#include "log/program_log.h"
#include "monitor/report_sender.h"
#include "service/service_ports.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The outcome of one supervision step: the event-log message and the two-digit result code.
// Both empty: nothing to tell.
struct tErrState {
  std::string Msg;
  std::string Code;
  bool operator==(const tErrState&) const = default;
};

// Everything the supervisor drives. Owned by the service assembly.
struct CompanionParts {
  ServiceControlHelpers& services;
  VerifiedDownload& download;
  FileSystem& fs;
  SettingsFile& settings;  // the directive, read at every step and cleared once carried out
  EventLogger& log;
  ReportSender& reports;
  ServiceState& state;  // CustomerCode, CompanionCommand
  CompanionNames names;
  std::string exe_dir;                  // the companion's folder; ends in a separator
  std::ostream* diagnostics = nullptr;  // swallowed errors, a directive that cannot be cleared
};

// Keeps the companion service installed, up to date and in the state its directive asks for,
// once per tick; logs and reports what happened. A failure never raises out of a step except
// from the event log and the settings file, as every other stage of the tick does.
class CompanionSupervision : public CompanionSupervisor {
 public:
  explicit CompanionSupervision(CompanionParts parts) : parts_(std::move(parts)) {}

  void SuperviseCompanion() override;

  int GetCompanionState();
  int StartCompanion();
  int InstallCompanion();
  bool StopCompanionIfRunning();
  bool DownloadCompanion();
  // "1" install, "2" update: download, create when installing, start.
  tErrState InstallOrUpdateCompanion(const std::string& mode);

 private:
  // What a download is for: a companion to create, one to update (on a failed download the
  // executable in place is started), or one installed whose executable has gone (on a failed
  // download there is nothing to start).
  enum class Delivery { kInstall, kUpdate, kRestore };

  std::string ExecutablePath() const { return parts_.exe_dir + parts_.names.executable; }
  // Download, create when installing, start.
  tErrState Deliver(Delivery delivery);

  CompanionParts parts_;
};

// The rows of the start code in the tables of a plain start (A), a start after a failed update
// download (B), a start after a failed stop on the update path (C) and a restart (D).
tErrState PlainStartOutcome(int start_code);
tErrState DownloadFailedStartOutcome(int start_code);
tErrState StopFailedStartOutcome(int start_code);
tErrState RestartOutcome(int start_code);

}  // namespace ardenkeep

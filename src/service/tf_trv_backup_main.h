#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/process_values.h"
#include "common/service_state.h"
#include "common/settings_value.h"
#include "db/bookkeeping.h"
#include "db/sql_helpers.h"
#include "keypart/keypart_runner.h"
#include "log/program_log.h"
#include "monitor/monitor_probe.h"
#include "service/service_ports.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// Everything the service object drives. Built and owned by the service assembly
// (app/service_assembly.h) from the adapters its caller picks.
struct ServiceParts {
  // The service's settings: its start reads them here, and the jobs hold them by const
  // reference, so they see what the start read.
  Settings& settings;
  ServiceState& state;  // shared with the jobs
  ProcessValues& values;
  Clock& clock;
  SettingsFile& settings_file;
  std::string default_password;  // scrambled digit form; empty: none
  std::string exe_dir;           // ends in a separator
  ComSql& sql;
  Bookkeeping& bookkeeping;
  ProgramLog& log;
  MonitorProbe& probe;
  KeyPartRunner& keypart;
  ScheduleRunner& scheduler;
  CompanionSupervisor* companion = nullptr;  // none: the companion is not supervised
  std::ostream* diagnostics = nullptr;       // a tick ended early, a stop not logged (stderr)
  // This machine's name as the reports carry it (see TrimComputerName); the platform tells it,
  // so the caller asks and the service stays free of platform code.
  std::string computer_name{};
  TickRecorder* tick_recorder = nullptr;  // none: ticks leave no record
};

// The pause between ticks in seconds for the TimerInt setting: below 500 it becomes 1000, so a
// value meant in milliseconds cannot keep SQL Server busy with a tick every few seconds.
int32_t TickIntervalSeconds(int32_t timer_int);

// The settings as the start takes them: the settings file under `exe_dir` over the built-in
// defaults, with the tick interval made whole; also the run-time values they decide (the home
// folder, the event log's first sink, the current database). `ardenkeep plan` takes the same
// step, so it plans with what the service runs with. Reads only: the start migrates older forms
// before it.
Settings ReadStartSettings(const SettingsFile& file, const std::string& default_password,
                           const std::string& exe_dir, ProcessValues& values);

// Whether host, login and password are all set; until they are, no tick goes past the probe.
bool SqlLoginSet(const Settings& settings);

// The service object: its run-time state, the start sequence, the stop/pause/continue
// handlers and the periodic tick.
class TfTrvBackupMain {
 public:
  explicit TfTrvBackupMain(ServiceParts parts);

  // The handlers the service host calls: start, then any of stop, pause and continue.
  // ServiceStart lets an unexpected error escape: the host reports it and the service does
  // not run.
  void ServiceStart(bool& Started);
  // The request loop after a successful start: hands control requests to their handlers and
  // runs the tick whenever Timer1 is due, on the calling thread, so a stop that arrives during
  // a tick is handled when the tick has ended. Returns once the service has stopped, or at once
  // on a shutdown request, without the stop handler.
  void ServiceExecute(ServiceHost& host);
  // Always ends with Stopped = true: a stop event that cannot be logged is one diagnostics line.
  void ServiceStop(bool& Stopped);
  void ServicePause(bool& Paused);
  void ServiceContinue(bool& Continued);

  // The tick; called by the host when Timer1 is due.
  void Timer1Timer();
  // The start-time database work; also retried by the tick until it completes.
  void InitFromDatabase();
  void CheckKeyPartRequests(const std::string& today, JobTally& tally);

  const MessageTimer& Timer1() const { return timer1_; }
  TickOutcome LastTickOutcome() const { return last_tick_; }
  // What the jobs of the running or last tick did.
  const JobTally& LastTickTally() const { return tally_; }

 private:
  std::string ReadTransportModeOrDefault();
  void PrepareBookkeepingTables();
  TickOutcome RunTickStages();
  void Diagnose(const std::string& line);
  // Names the tick stage about to begin, for the tick's record.
  void Begin(const char* stage) { stages_.push_back(stage); }
  bool HasSlotNamed(const std::string& upper_name) const;
  // One journal line for each configured database the server does not have ("database Salse is
  // not on the server"): a backup of it fails with the server's reason, and a mistyped name is
  // the first thing to look for. Never raises. Precondition: connected.
  void CheckDatabasesOnServer();
  // The same on the first tick of each day that has not been checked yet, before any job.
  void CheckDatabasesOnServerDaily();
  // Says, as a failure, why the schedule can run no backup; false when it can run them.
  bool SayWhenNoBackupCanRun();

  ServiceParts parts_;
  Settings& settings_;
  ServiceState& state_;
  MessageTimer timer1_;
  TickOutcome last_tick_ = TickOutcome::kJobsNotReached;
  JobTally tally_;           // of the running or last tick: each tick starts with an empty one
  LocalTime running_since_;  // when ServiceStart began
  std::vector<std::string> stages_;   // of the running or last tick
  std::string databases_checked_on_;  // "yyyy-mm-dd" of the last CheckDatabasesOnServer
};

}  // namespace ardenkeep

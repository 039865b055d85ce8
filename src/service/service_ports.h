#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/job_tally.h"
#include "common/process_values.h"

namespace ardenkeep {

// The backup scheduler as the tick calls it; the jobs it runs count in `tally`, the tick's.
class ScheduleRunner {
 public:
  virtual ~ScheduleRunner() = default;
  virtual void RunSchedule(JobTally& tally) = 0;
};

// Supervision of the companion service; the tick calls it before the scheduler. Without one
// (the Companion setting is off) the stage is skipped.
class CompanionSupervisor {
 public:
  virtual ~CompanionSupervisor() = default;
  virtual void SuperviseCompanion() = 0;
};

// How far a tick got; a one-shot run turns it into its exit status.
enum class TickOutcome {
  kJobsReached,     // the scheduler ran to its end (failed jobs are counted in its JobTally)
  kJobsNotReached,  // no SQL Server login set, or the start-time database work still pending
  kEndedEarly,      // an error ended the tick's remaining stages
  kNoBackupCanRun,  // the stages ran as far as they could, but the schedule can run no backup
};

// What one tick did, for whoever keeps a record of it (the status file).
struct TickRecord {
  LocalTime running_since;  // the start of the service that ran the tick
  LocalTime started;
  LocalTime ended;
  std::vector<std::string> stages;  // the stages begun, in order
  TickOutcome outcome = TickOutcome::kJobsNotReached;
  int jobs_done = 0;
  int job_failures = 0;
  std::vector<std::string> failures;           // a text per failure that gave one
  std::string error;                           // what ended the tick early
  LogSink log_sink = LogSink::kDatabaseFirst;  // LogSinkMode during the tick
  std::string low_disk_space;  // the path the disk-space check warned of; empty: none
};

// Keeps the record of each tick. Never raises: a record that cannot be kept must not cost the
// service anything but the record (the recorder says so on its own diagnostics).
class TickRecorder {
 public:
  virtual ~TickRecorder() = default;
  virtual void RecordTick(const TickRecord& record) = 0;
};

// The message timer that drives the tick: due `Interval` after it was armed. Disabled while a
// tick runs, so ticks never overlap or queue.
struct MessageTimer {
  bool Enabled = false;
  int64_t Interval = 0;                  // milliseconds
  std::chrono::milliseconds ArmedAt{0};  // steady clock

  void Arm(int64_t interval_ms, std::chrono::milliseconds now) {
    Interval = interval_ms;
    ArmedAt = now;
    Enabled = true;
  }
  std::chrono::milliseconds DueAt() const { return ArmedAt + std::chrono::milliseconds(Interval); }
};

// The service host as the request loop sees it: control requests from the service manager.
// kShutdown is the system going down: the service ends without its stop handler, so no stop
// event is logged, as a service host does at shutdown.
class ServiceHost {
 public:
  enum class Request { kNone, kStop, kPause, kContinue, kShutdown };
  virtual ~ServiceHost() = default;
  // Blocks until a control request arrives or `timeout` has passed (then kNone).
  virtual Request WaitForRequest(std::chrono::milliseconds timeout) = 0;
};

}  // namespace ardenkeep

#pragma once

#include <chrono>
#include <cstdint>

namespace ardenkeep {

// The backup scheduler as the tick calls it.
class ScheduleRunner {
 public:
  virtual ~ScheduleRunner() = default;
  virtual void RunSchedule() = 0;
};

// Supervision of the companion service; the tick calls it before the scheduler. Without one
// (the Companion setting is off) the stage is skipped.
class CompanionSupervisor {
 public:
  virtual ~CompanionSupervisor() = default;
  virtual void SuperviseCompanion() = 0;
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
class ServiceHost {
 public:
  enum class Request { kNone, kStop, kPause, kContinue };
  virtual ~ServiceHost() = default;
  // Blocks until a control request arrives or `timeout` has passed (then kNone).
  virtual Request WaitForRequest(std::chrono::milliseconds timeout) = 0;
};

}  // namespace ardenkeep

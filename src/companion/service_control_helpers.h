#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "companion/service_control.h"
#include "log/program_log.h"

namespace ardenkeep {

// Service state codes of GetServiceState (and of StartServiceAndWait's refusals).
inline constexpr int kServiceRunning = 0;
inline constexpr int kServiceStopped = 1;
inline constexpr int kServicePaused = 2;
inline constexpr int kServiceCannotOpen = -1;
inline constexpr int kManagerCannotOpen = -2;
inline constexpr int kServiceStateUnknown = -3;
inline constexpr int kServiceQueryFailed = -4;

// Start code: the service is in a pending state, so nothing was done.
inline constexpr int kServicePending = 2;

// The state code of a manager's current state: 0..6, or kServiceStateUnknown.
int ServiceStateCode(uint32_t current_state);

// Milliseconds between two status polls of a starting service: a tenth of its wait hint
// (rounded, halves to even), kept within 1000..10000.
uint32_t StartPollInterval(uint32_t wait_hint);

// The five blocking operations on services by name. Every handle opened is closed on every
// path; nothing raises for a refusal of the manager (only InstallService's log line can). A
// service counts as missing (-1, or 4 for a stop) only when the manager said it knows no such
// service; a manager that failed to answer counts as a manager that cannot be opened (-2, 3).
class ServiceControlHelpers {
 public:
  ServiceControlHelpers(ServiceControl& scm, Clock& clock, ProgramLog& log)
      : scm_(scm), clock_(clock), log_(log) {}

  int GetServiceState(const std::string& name);
  bool IsServiceRunning(const std::string& name);
  // 0 created, 1 a text empty, 2 manager cannot be opened, 3 creation refused. The outcome of
  // a creation attempt ("0" or "3") goes to the log file; a log file that cannot be written
  // raises ArdenkeepError, after every handle has been closed.
  int InstallService(const std::string& name, const std::string& display_name,
                     const std::string& executable);
  // 0 stopped, 1 refused or not stopped after 16 polls of 1000 ms, 2 no name, 3 manager cannot
  // be opened, 4 service cannot be opened. `machine` empty: this machine.
  int StopServiceAndWait(const std::string& machine, const std::string& name);
  // 0 running, 1 not running at the end of the wait, 2 pending (nothing done), or a negative
  // state code.
  int StartServiceAndWait(const std::string& name);

 private:
  ServiceControl& scm_;
  Clock& clock_;
  ProgramLog& log_;
};

}  // namespace ardenkeep

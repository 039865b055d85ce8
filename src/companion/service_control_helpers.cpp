#include "companion/service_control_helpers.h"

#include <chrono>

namespace ardenkeep {
namespace {

constexpr std::chrono::milliseconds kStopPoll{1000};
constexpr int kStopPolls = 16;
constexpr uint32_t kStartLimitMs = 30000;
constexpr uint32_t kMinStartPollMs = 1000;
constexpr uint32_t kMaxStartPollMs = 10000;

// The manager's millisecond tick counter is 32 bits wide; differences are taken modulo 2^32, so
// a wrap of the counter during a wait does no harm.
uint32_t TickCount(Clock& clock) { return static_cast<uint32_t>(clock.SteadyNow().count()); }

// Why a service could not be opened. Only the manager's own answer that it knows no such service
// means "not installed"; a manager that is busy, hung or gone must never read as one, or the
// caller would install over a companion that is there and running.
int CannotOpenCode(const ServiceControl& scm) {
  return scm.OpenFoundNoService() ? kServiceCannotOpen : kManagerCannotOpen;
}

}  // namespace

int ServiceStateCode(uint32_t current_state) {
  switch (current_state) {
    case scm::kRunning:
      return 0;
    case scm::kStopped:
      return 1;
    case scm::kPaused:
      return 2;
    case scm::kStartPending:
      return 3;
    case scm::kStopPending:
      return 4;
    case scm::kContinuePending:
      return 5;
    case scm::kPausePending:
      return 6;
    default:
      return kServiceStateUnknown;
  }
}

uint32_t StartPollInterval(uint32_t wait_hint) {
  uint32_t tenth = wait_hint / 10;
  const uint32_t rest = wait_hint % 10;
  if (rest > 5 || (rest == 5 && tenth % 2 == 1)) ++tenth;
  if (tenth < kMinStartPollMs) return kMinStartPollMs;
  if (tenth > kMaxStartPollMs) return kMaxStartPollMs;
  return tenth;
}

int ServiceControlHelpers::GetServiceState(const std::string& name) {
  const ScopedScHandle manager(scm_, scm_.OpenManager("", scm::kManagerConnect));
  if (!manager) return kManagerCannotOpen;
  const ScopedScHandle service(scm_,
                               scm_.OpenService(manager.get(), name, scm::kServiceQueryStatus));
  if (!service) return CannotOpenCode(scm_);
  ServiceStatus status;
  if (!scm_.QueryStatus(service.get(), status)) return kServiceQueryFailed;
  return ServiceStateCode(status.CurrentState);
}

bool ServiceControlHelpers::IsServiceRunning(const std::string& name) {
  return GetServiceState(name) == kServiceRunning;
}

int ServiceControlHelpers::InstallService(const std::string& name, const std::string& display_name,
                                          const std::string& executable) {
  if (name.empty() || display_name.empty() || executable.empty()) return 1;
  int result = 0;
  {
    const ScopedScHandle manager(scm_, scm_.OpenManager("", scm::kManagerAllAccess));
    if (!manager) return 2;
    ServiceDefinition definition;
    definition.name = name;
    definition.display_name = display_name;
    definition.executable = executable;
    const ScopedScHandle service(scm_, scm_.CreateService(manager.get(), definition));
    result = service ? 0 : 3;
  }
  log_.WriteFileLog(std::to_string(result));
  return result;
}

int ServiceControlHelpers::StopServiceAndWait(const std::string& machine, const std::string& name) {
  if (name.empty()) return 2;
  const ScopedScHandle manager(scm_, scm_.OpenManager(machine, scm::kManagerAllAccess));
  if (!manager) return 3;
  const ScopedScHandle service(
      scm_, scm_.OpenService(manager.get(), name, scm::kServiceStop | scm::kServiceQueryStatus));
  if (!service) return scm_.OpenFoundNoService() ? 4 : 3;
  ServiceStatus status;
  if (!scm_.ControlService(service.get(), scm::kControlStop, status)) return 1;
  // The first poll waits even when the answer already said stopped: the status a stop control
  // returns may predate the service's last words.
  for (int poll = 0; poll < kStopPolls; ++poll) {
    clock_.SleepFor(kStopPoll);
    scm_.QueryStatus(service.get(), status);  // a failed query keeps the last known state
    if (status.CurrentState == scm::kStopped) break;
  }
  return status.CurrentState == scm::kStopped ? 0 : 1;
}

int ServiceControlHelpers::StartServiceAndWait(const std::string& name) {
  const ScopedScHandle manager(scm_, scm_.OpenManager("", scm::kManagerConnect));
  if (!manager) return kManagerCannotOpen;
  const ScopedScHandle service(
      scm_, scm_.OpenService(manager.get(), name,
                             scm::kServiceQueryStatus | scm::kServiceStart | scm::kServiceStop |
                                 scm::kServicePauseContinue));
  if (!service) return CannotOpenCode(scm_);
  ServiceStatus status;
  if (!scm_.QueryStatus(service.get(), status)) return kServiceQueryFailed;
  switch (ServiceStateCode(status.CurrentState)) {
    case kServiceRunning:
      return 0;
    case kServiceStopped:
      scm_.StartService(service.get());
      break;
    case kServicePaused:
      scm_.ControlService(service.get(), scm::kControlContinue, status);
      break;
    case kServiceStateUnknown:
      return kServiceStateUnknown;
    default:
      return kServicePending;
  }
  // Whether the request was taken shows only in the states read from here on.
  const uint32_t started = TickCount(clock_);
  while (status.CurrentState != scm::kRunning) {
    if (static_cast<uint32_t>(TickCount(clock_) - started) > kStartLimitMs) break;
    clock_.SleepFor(std::chrono::milliseconds(StartPollInterval(status.WaitHint)));
    if (!scm_.QueryStatus(service.get(), status)) break;
  }
  return status.CurrentState == scm::kRunning ? 0 : 1;
}

}  // namespace ardenkeep

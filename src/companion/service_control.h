#pragma once

#include <cstdint>
#include <string>

namespace ardenkeep {

// The service control manager's vocabulary, in its own numbers: the helpers pass these through
// unchanged, so one piece of logic serves every platform's adapter, and an adapter that has no
// use for a mask (systemd knows no access rights) still receives what a recording fake checks.
namespace scm {

// Access rights of the manager and of one service.
inline constexpr uint32_t kManagerConnect = 0x0001;
inline constexpr uint32_t kManagerAllAccess = 0xF003F;  // 983103
inline constexpr uint32_t kServiceQueryStatus = 0x0004;
inline constexpr uint32_t kServiceStart = 0x0010;
inline constexpr uint32_t kServiceStop = 0x0020;
inline constexpr uint32_t kServicePauseContinue = 0x0040;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;  // 983551

// Current states a status query reports.
inline constexpr uint32_t kStopped = 1;
inline constexpr uint32_t kStartPending = 2;
inline constexpr uint32_t kStopPending = 3;
inline constexpr uint32_t kRunning = 4;
inline constexpr uint32_t kContinuePending = 5;
inline constexpr uint32_t kPausePending = 6;
inline constexpr uint32_t kPaused = 7;

// Controls sent to a service.
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlContinue = 3;

// What a created service is.
inline constexpr uint32_t kWin32OwnProcess = 0x10;
inline constexpr uint32_t kAutoStart = 2;
inline constexpr uint32_t kErrorNormal = 1;

}  // namespace scm

// A service's status as a query or a control reports it.
struct ServiceStatus {
  uint32_t CurrentState = 0;  // one of the scm state numbers, or anything else a manager says
  uint32_t WaitHint = 0;      // milliseconds the service expects its pending state to last
};

// A service to create. The account is always the manager's own (no account, no password).
struct ServiceDefinition {
  std::string name;
  std::string display_name;
  uint32_t access = scm::kServiceAllAccess;
  uint32_t type = scm::kWin32OwnProcess;
  uint32_t start_type = scm::kAutoStart;
  uint32_t error_control = scm::kErrorNormal;
  std::string executable;  // full path of the program the service runs
};

// An open manager or service; 0 is none (a refused open).
using ScHandle = std::uintptr_t;

// The service control manager, one call for each primitive the service-control helpers use.
// Nothing raises: a refusal is a 0 handle or false. Every handle an Open or Create returned must
// be given back to Close exactly once. Not thread-safe; the tick is the only caller.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // The manager of `machine` (empty: this machine) with `access`; 0 when it cannot be opened.
  virtual ScHandle OpenManager(const std::string& machine, uint32_t access) = 0;
  // Service `name` with `access`; 0 when it cannot be opened (in particular: not installed).
  virtual ScHandle OpenService(ScHandle manager, const std::string& name, uint32_t access) = 0;
  // After an OpenService that returned 0: true only when the manager answered that it knows no
  // such service. A manager that did not answer in time, left, or refused for another reason
  // (access, busy) has said nothing about whether the service is installed.
  virtual bool OpenFoundNoService() const = 0;
  // The current state and wait hint; false when the query failed (`status` then unchanged).
  virtual bool QueryStatus(ScHandle service, ServiceStatus& status) = 0;
  // Installs the service; its handle, or 0 when the creation was refused (it exists, say).
  virtual ScHandle CreateService(ScHandle manager, const ServiceDefinition& service) = 0;
  // Sends scm::kControlStop or scm::kControlContinue; false when refused. On success `status`
  // receives the status the service reported with its answer.
  virtual bool ControlService(ScHandle service, uint32_t control, ServiceStatus& status) = 0;
  // Asks the manager to start the service, with no arguments; false when refused.
  virtual bool StartService(ScHandle service) = 0;
  virtual void CloseServiceHandle(ScHandle handle) = 0;
};

// Closes its handle when it goes out of scope, so no early return can leak one.
class ScopedScHandle {
 public:
  ScopedScHandle(ServiceControl& scm, ScHandle handle) : scm_(scm), handle_(handle) {}
  ~ScopedScHandle() {
    if (handle_ != 0) scm_.CloseServiceHandle(handle_);
  }
  ScopedScHandle(const ScopedScHandle&) = delete;
  ScopedScHandle& operator=(const ScopedScHandle&) = delete;

  ScHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }

 private:
  ServiceControl& scm_;
  ScHandle handle_;
};

}  // namespace ardenkeep

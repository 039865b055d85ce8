#include "platform/windows/scm_registration.h"

#include <algorithm>

#include "platform/windows/scm_service_control.h"
#include "platform/windows/wide_text.h"

namespace ardenkeep {
namespace {

constexpr const char* kManagerName = "service control manager";

ServiceRegistration Registered() { return ServiceRegistration{true, kManagerName, ""}; }

ServiceRegistration NotInstalled() {
  ServiceRegistration result = Registered();
  result.absent = true;
  return result;
}

// How long the manager may take to drop a deleted entry once its handles are closed.
constexpr DWORD kGoneLimitMs = 30000;
constexpr DWORD kGonePollMs = 50;

// Stops the service and waits as its stop allows: while it reports stop pending and its
// checkpoint moves within the wait hint it gave (the manager's own rule for a service making
// progress), polling at a tenth of that hint, kept within 1 to 10 s. True once it is stopped;
// false with the refusal in `error`, or with `error` 0 when the stop stalled.
bool StopAndWait(SC_HANDLE service, DWORD& error) {
  error = 0;
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service, &status)) {
    error = ::GetLastError();
    return false;
  }
  if (status.dwCurrentState == SERVICE_STOPPED) return true;
  if (status.dwCurrentState != SERVICE_STOP_PENDING &&
      !::ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    error = ::GetLastError();
    // It stopped between the query and the control.
    if (error != ERROR_SERVICE_NOT_ACTIVE) return false;
    error = 0;
    return true;
  }
  DWORD checkpoint = status.dwCheckPoint;
  DWORD progress_at = ::GetTickCount();
  while (status.dwCurrentState != SERVICE_STOPPED) {
    const DWORD hint = status.dwWaitHint;
    ::Sleep(std::clamp<DWORD>(hint / 10, 1000, 10000));
    if (!::QueryServiceStatus(service, &status)) {
      error = ::GetLastError();
      return false;
    }
    const DWORD now = ::GetTickCount();
    if (status.dwCheckPoint != checkpoint) {
      checkpoint = status.dwCheckPoint;
      progress_at = now;
    } else if (status.dwCurrentState != SERVICE_STOPPED &&
               now - progress_at > std::max<DWORD>(hint, 1000)) {
      return false;
    }
  }
  return true;
}

// True once the manager answers that it knows no such service, within kGoneLimitMs.
bool WaitUntilGone(ScmServiceControl& scm, ScHandle manager) {
  for (DWORD waited = 0; waited <= kGoneLimitMs; waited += kGonePollMs) {
    const ScHandle again = scm.OpenService(manager, kServiceName, SERVICE_QUERY_STATUS);
    if (again == 0 && scm.OpenFoundNoService()) return true;
    if (again != 0) scm.CloseServiceHandle(again);
    ::Sleep(kGonePollMs);
  }
  return false;
}

// What failed, with the manager's error number and its wording.
ServiceRegistration Failed(const std::string& what, DWORD error) {
  return ServiceRegistration{
      false, "", what + ": error " + std::to_string(error) + " (" + SystemMessage(error) + ")"};
}

}  // namespace

ServiceRegistration InstallScmService(const std::string& executable_path) {
  if (executable_path.empty()) {
    return ServiceRegistration{false, "", "the program's own path cannot be told"};
  }
  ScmServiceControl scm;
  const ScopedScHandle manager(scm, scm.OpenManager("", SC_MANAGER_CREATE_SERVICE));
  if (!manager) return Failed("cannot open the " + std::string(kManagerName), ::GetLastError());
  ServiceDefinition definition;
  definition.name = kServiceName;
  definition.display_name = kServiceDescription;
  definition.access = SERVICE_QUERY_STATUS;
  definition.executable = executable_path;
  const ScopedScHandle service(scm, scm.CreateService(manager.get(), definition));
  if (service) return Registered();
  const DWORD error = ::GetLastError();
  if (error == ERROR_SERVICE_EXISTS) {
    return Failed("the service " + std::string(kServiceName) + " is already installed", error);
  }
  return Failed("cannot create the service " + std::string(kServiceName), error);
}

ServiceRegistration UninstallScmService() {
  const std::string service_name = kServiceName;
  ScmServiceControl scm;
  const ScopedScHandle manager(scm, scm.OpenManager("", SC_MANAGER_CONNECT));
  if (!manager) return Failed("cannot open the " + std::string(kManagerName), ::GetLastError());
  {
    const ScopedScHandle service(
        scm,
        scm.OpenService(manager.get(), kServiceName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SERVICE_DOES_NOT_EXIST) return NotInstalled();
      return Failed("cannot open the service " + service_name, error);
    }
    const SC_HANDLE native = reinterpret_cast<SC_HANDLE>(service.get());
    DWORD error = 0;
    // Removed while running, the service would go on until it stops by itself, and the entry,
    // marked for delete, would refuse a new INSTALL until then (1072).
    if (!StopAndWait(native, error)) {
      if (error != 0) return Failed("cannot stop the service " + service_name, error);
      return ServiceRegistration{false, "",
                                 "the service " + service_name +
                                     " did not stop: its stop made no progress within the time "
                                     "it asked for; nothing removed"};
    }
    // An earlier removal may be waiting for a handle to close: the entry is on its way out.
    if (!::DeleteService(native) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
      return Failed("cannot remove the service " + service_name, ::GetLastError());
  }
  // The manager drops the entry once every handle to it is closed (ours is, above); until then
  // a query or a new INSTALL still finds it.
  if (WaitUntilGone(scm, manager.get())) return Registered();
  return ServiceRegistration{
      false, "",
      "the service " + service_name + " is marked for removal but the " + kManagerName +
          " still knows it after " + std::to_string(kGoneLimitMs / 1000) +
          " s: another program holds it open (the Services console, say); it goes when that "
          "program lets it go"};
}

}  // namespace ardenkeep

#include "platform/windows/scm_service_control.h"

#include "platform/windows/wide_text.h"

namespace ardenkeep {
namespace {

SC_HANDLE Native(ScHandle handle) { return reinterpret_cast<SC_HANDLE>(handle); }
ScHandle Portable(SC_HANDLE handle) { return reinterpret_cast<ScHandle>(handle); }

ServiceStatus Portable(const SERVICE_STATUS& status) {
  return ServiceStatus{status.dwCurrentState, status.dwWaitHint};
}

// An empty name reaches the manager as no name at all: for a machine that is this machine.
const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

std::wstring ServiceCommandLine(const std::string& executable) {
  return L"\"" + Widen(executable) + L"\"";
}

ScHandle ScmServiceControl::OpenManager(const std::string& machine, uint32_t access) {
  const std::wstring wide_machine = Widen(machine);
  return Portable(::OpenSCManagerW(OrNull(wide_machine), nullptr, access));
}

ScHandle ScmServiceControl::OpenService(ScHandle manager, const std::string& name,
                                        uint32_t access) {
  const SC_HANDLE service = ::OpenServiceW(Native(manager), Widen(name).c_str(), access);
  // Reading the error leaves it in place for the caller's own GetLastError.
  no_service_ = service == nullptr && ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  return Portable(service);
}

bool ScmServiceControl::QueryStatus(ScHandle service, ServiceStatus& status) {
  SERVICE_STATUS native{};
  if (!::QueryServiceStatus(Native(service), &native)) return false;
  status = Portable(native);
  return true;
}

ScHandle ScmServiceControl::CreateService(ScHandle manager, const ServiceDefinition& service) {
  // No load-order group, tag, dependencies, account or password: the service runs as the
  // local system account.
  return Portable(::CreateServiceW(
      Native(manager), Widen(service.name).c_str(), Widen(service.display_name).c_str(),
      service.access, service.type, service.start_type, service.error_control,
      ServiceCommandLine(service.executable).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
}

bool ScmServiceControl::ControlService(ScHandle service, uint32_t control, ServiceStatus& status) {
  SERVICE_STATUS native{};
  if (!::ControlService(Native(service), control, &native)) return false;
  status = Portable(native);
  return true;
}

bool ScmServiceControl::StartService(ScHandle service) {
  return ::StartServiceW(Native(service), 0, nullptr) != FALSE;
}

void ScmServiceControl::CloseServiceHandle(ScHandle handle) {
  ::CloseServiceHandle(Native(handle));
}

}  // namespace ardenkeep

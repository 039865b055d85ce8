#pragma once

#include <windows.h>

#include <string>

// <windows.h> renames these to their ...A forms, which would rename the port's methods in every
// file that sees both; the Win32 calls are made by their ...W names instead.
#undef CreateService
#undef OpenService
#undef StartService

#include "companion/service_control.h"  // after the #undefs, so its methods keep their names

namespace ardenkeep {

// The Windows service control manager: every method is the one Win32 call of its name, with the
// masks, states and controls passed through unchanged. Handles are the manager's SC_HANDLEs.
// A refusal leaves the call's error for GetLastError, so a caller can tell why.
class ScmServiceControl : public ServiceControl {
 public:
  ScHandle OpenManager(const std::string& machine, uint32_t access) override;
  ScHandle OpenService(ScHandle manager, const std::string& name, uint32_t access) override;
  bool OpenFoundNoService() const override { return no_service_; }
  bool QueryStatus(ScHandle service, ServiceStatus& status) override;
  // The executable is quoted into the command line the manager runs: unquoted, a path with a
  // blank would be split, and "C:\Program.exe" would run in place of "C:\Program Files\...".
  ScHandle CreateService(ScHandle manager, const ServiceDefinition& service) override;
  bool ControlService(ScHandle service, uint32_t control, ServiceStatus& status) override;
  bool StartService(ScHandle service) override;
  void CloseServiceHandle(ScHandle handle) override;

 private:
  bool no_service_ = false;  // the last OpenService failed with ERROR_SERVICE_DOES_NOT_EXIST
};

// The command line a service with this executable is registered with.
std::wstring ServiceCommandLine(const std::string& executable);

}  // namespace ardenkeep

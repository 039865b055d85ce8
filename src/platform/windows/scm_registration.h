#pragma once

#include <string>

#include "platform/platform.h"

namespace ardenkeep {

// Enters this program in the service control manager as kServiceName: its own process, started
// at boot, normal error control, run as the local system account, the path quoted.
ServiceRegistration InstallScmService(const std::string& executable_path);
// Stops the service (as long as its stop makes progress), removes the entry and waits, at most
// 30 s, until the manager has dropped it, so a new INSTALL can follow at once. A service that is
// not there is no error (`absent`); one that cannot be stopped is not removed.
ServiceRegistration UninstallScmService();

}  // namespace ardenkeep

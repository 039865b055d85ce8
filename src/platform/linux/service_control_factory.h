#pragma once

#include <memory>

#include "companion/service_control.h"

namespace ardenkeep {

// This platform's service control manager: systemd, with the unit files it installs in
// $ARDENKEEP_UNIT_DIR when set (the same override INSTALL honours, so a test's manager reads
// them), else in /etc/systemd/system.
std::unique_ptr<ServiceControl> MakeServiceControl();

}  // namespace ardenkeep

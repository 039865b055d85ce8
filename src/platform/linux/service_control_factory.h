#pragma once

#include <memory>

#include "companion/service_control.h"

namespace ardenkeep {

// The service manager of this platform, for the companion. nullptr when this build has none.
std::unique_ptr<ServiceControl> MakeServiceControl();

}  // namespace ardenkeep

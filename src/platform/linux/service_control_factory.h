#pragma once

#include <memory>

#include "companion/service_control.h"

namespace ardenkeep {

// This platform's service control manager.
std::unique_ptr<ServiceControl> MakeServiceControl();

}  // namespace ardenkeep

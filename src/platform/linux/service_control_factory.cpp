#include "platform/linux/service_control_factory.h"

#include <cstdlib>

#include "platform/linux/systemd_service_control.h"

namespace ardenkeep {

std::unique_ptr<ServiceControl> MakeServiceControl() {
  if (const char* dir = std::getenv("ARDENKEEP_UNIT_DIR"); dir != nullptr && *dir != '\0') {
    return std::make_unique<SystemdServiceControl>(dir);
  }
  return std::make_unique<SystemdServiceControl>();
}

}  // namespace ardenkeep

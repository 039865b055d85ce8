#include "platform/linux/service_control_factory.h"

#include "platform/linux/systemd_service_control.h"

namespace ardenkeep {

std::unique_ptr<ServiceControl> MakeServiceControl() {
  return std::make_unique<SystemdServiceControl>();
}

}  // namespace ardenkeep

#include "platform/linux/service_control_factory.h"

namespace ardenkeep {

// Placeholder until the systemd adapter is merged: this build has no service manager adapter.
std::unique_ptr<ServiceControl> MakeServiceControl() { return nullptr; }

}  // namespace ardenkeep

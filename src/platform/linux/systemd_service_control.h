#pragma once

#include <map>
#include <string>

#include "companion/service_control.h"

struct sd_bus;

namespace ardenkeep {

// The service control manager on systemd, spoken to over D-Bus (org.freedesktop.systemd1) with
// sd-bus: one method call or property read per primitive, no systemctl process and no text to
// parse. A service "X" is the unit "X.service". systemd knows no access rights and no wait hint:
// the masks are accepted as given and the wait hint is always 0.
class SystemdServiceControl : public ServiceControl {
 public:
  // `unit_dir` receives the unit files CreateService writes.
  explicit SystemdServiceControl(std::string unit_dir = "/etc/systemd/system");
  ~SystemdServiceControl() override;
  SystemdServiceControl(const SystemdServiceControl&) = delete;
  SystemdServiceControl& operator=(const SystemdServiceControl&) = delete;

  ScHandle OpenManager(const std::string& machine, uint32_t access) override;
  ScHandle OpenService(ScHandle manager, const std::string& name, uint32_t access) override;
  bool QueryStatus(ScHandle service, ServiceStatus& status) override;
  ScHandle CreateService(ScHandle manager, const ServiceDefinition& service) override;
  bool ControlService(ScHandle service, uint32_t control, ServiceStatus& status) override;
  bool StartService(ScHandle service) override;
  void CloseServiceHandle(ScHandle handle) override;

 private:
  // A manager holds a connection; a service shares its manager's connection (a reference of its
  // own, so it outlives a manager closed first) and names its unit.
  struct Handle {
    sd_bus* bus = nullptr;
    bool is_service = false;
    std::string unit;         // services: "<name>.service"
    std::string object_path;  // services: the unit's object
  };

  const Handle* Find(ScHandle handle, bool service) const;
  ScHandle Add(Handle handle);
  ScHandle OpenUnit(sd_bus* bus, const std::string& unit);

  std::string unit_dir_;
  std::map<ScHandle, Handle> handles_;
  ScHandle next_ = 1;
};

}  // namespace ardenkeep

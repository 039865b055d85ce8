#pragma once

#include <chrono>
#include <map>
#include <string>

#include "companion/service_control.h"

struct sd_bus;

namespace ardenkeep {

// The service control manager on systemd, spoken to over D-Bus (org.freedesktop.systemd1) with
// sd-bus: one method call or property read per primitive, no systemctl process and no text to
// parse. A service "X" is the unit "X.service". systemd knows no access rights and no wait hint:
// the masks are accepted as given and the wait hint is always 0. Every call waits at most
// kCallTimeout for the manager's answer, so a hung manager costs a tick seconds, not minutes.
class SystemdServiceControl : public ServiceControl {
 public:
  // sd-bus would wait 25 s by default. The manager answers these calls at once when it is well
  // (a start or stop returns its job, not the job's end); the longest is a Reload, seconds on a
  // large system. The first call that times out ends the supervision step, so a step against a
  // hung manager stays well under 30 s.
  static constexpr std::chrono::seconds kCallTimeout{10};

  // `unit_dir` receives the unit files CreateService writes.
  explicit SystemdServiceControl(std::string unit_dir = "/etc/systemd/system");
  ~SystemdServiceControl() override;
  SystemdServiceControl(const SystemdServiceControl&) = delete;
  SystemdServiceControl& operator=(const SystemdServiceControl&) = delete;

  ScHandle OpenManager(const std::string& machine, uint32_t access) override;
  ScHandle OpenService(ScHandle manager, const std::string& name, uint32_t access) override;
  bool OpenFoundNoService() const override { return no_service_; }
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
  bool no_service_ = false;  // the last OpenUnit that failed: the manager knows no such unit
};

}  // namespace ardenkeep

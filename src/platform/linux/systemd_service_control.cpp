#include "platform/linux/systemd_service_control.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/linux/systemd_unit.h"

namespace ardenkeep {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";

// One method call's error and reply, released however the call ends.
struct Reply {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* message = nullptr;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    sd_bus_error_free(&error);
    sd_bus_message_unref(message);
  }
};

// A string property of a unit; nullopt when it cannot be read (`error` then says why).
std::optional<std::string> UnitProperty(sd_bus* bus, const std::string& path, const char* name,
                                        sd_bus_error& error) {
  char* value = nullptr;
  if (sd_bus_get_property_string(bus, kDestination, path.c_str(), kUnitInterface, name, &error,
                                 &value) < 0) {
    return std::nullopt;
  }
  std::string text(value);
  std::free(value);
  return text;
}

// A service name becomes a file name under the unit folder: only the characters systemd allows
// in a unit name, and no "/" or leading "." that could lead the file elsewhere.
bool UsableServiceName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.size() <= 200 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
                  c == ':';
         });
}

uint32_t StateOf(const std::string& active, const std::string& freezer) {
  if (active == "active") {
    if (freezer == "frozen") return scm::kPaused;
    if (freezer == "freezing") return scm::kPausePending;
    if (freezer == "thawing") return scm::kContinuePending;
    return scm::kRunning;
  }
  if (active == "reloading") return scm::kRunning;
  if (active == "inactive" || active == "failed") return scm::kStopped;
  if (active == "activating") return scm::kStartPending;
  if (active == "deactivating") return scm::kStopPending;
  // "maintenance", "refreshing" and whatever later versions add: no state of the table.
  return 0;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SystemdServiceControl::SystemdServiceControl(std::string unit_dir)
    : unit_dir_(std::move(unit_dir)) {}

SystemdServiceControl::~SystemdServiceControl() {
  for (auto& [id, handle] : handles_) sd_bus_unref(handle.bus);
}

ScHandle SystemdServiceControl::Add(Handle handle) {
  const ScHandle id = next_++;
  handles_.emplace(id, std::move(handle));
  return id;
}

const SystemdServiceControl::Handle* SystemdServiceControl::Find(ScHandle handle,
                                                                 bool service) const {
  const auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.is_service != service) return nullptr;
  return &it->second;
}

ScHandle SystemdServiceControl::OpenManager(const std::string& machine, uint32_t) {
  // The manager of another machine is reached by systemd only through ssh or a container, not
  // over the system bus; only this machine's is asked for.
  if (!machine.empty()) return 0;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return 0;
  const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(kCallTimeout);
  if (sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(timeout.count())) < 0) {
    sd_bus_unref(bus);
    return 0;
  }
  return Add({bus, false, "", ""});
}

// LoadUnit, not GetUnit: GetUnit knows only the units the manager holds in memory, and misses
// one that is installed but was never started since the last boot. The unit is missing only when
// the manager says so: LoadState "not-found", or its NoSuchUnit error. Any other failure (the
// manager left the bus, did not answer in time, refused) leaves that open.
ScHandle SystemdServiceControl::OpenUnit(sd_bus* bus, const std::string& unit) {
  no_service_ = false;
  Reply reply;
  const char* path = nullptr;
  if (sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                         &reply.error, &reply.message, "s", unit.c_str()) < 0) {
    no_service_ = sd_bus_error_has_name(&reply.error, "org.freedesktop.systemd1.NoSuchUnit");
    return 0;
  }
  if (sd_bus_message_read(reply.message, "o", &path) < 0) return 0;
  const std::optional<std::string> load_state = UnitProperty(bus, path, "LoadState", reply.error);
  if (!load_state) return 0;
  if (*load_state == "not-found") {
    no_service_ = true;
    return 0;
  }
  return Add({sd_bus_ref(bus), true, unit, path});
}

ScHandle SystemdServiceControl::OpenService(ScHandle manager, const std::string& name, uint32_t) {
  no_service_ = false;
  const Handle* m = Find(manager, false);
  if (!m) return 0;
  // A name no unit can carry names no installed service.
  if (!UsableServiceName(name)) {
    no_service_ = true;
    return 0;
  }
  return OpenUnit(m->bus, name + ".service");
}

bool SystemdServiceControl::QueryStatus(ScHandle service, ServiceStatus& status) {
  const Handle* s = Find(service, true);
  if (!s) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const std::optional<std::string> active =
      UnitProperty(s->bus, s->object_path, "ActiveState", error);
  std::optional<std::string> freezer;
  if (active) {
    freezer = UnitProperty(s->bus, s->object_path, "FreezerState", error);
    // A manager older than the freezer has no such property: its units are never frozen.
    if (!freezer && sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_PROPERTY)) {
      freezer = "running";
    }
  }
  sd_bus_error_free(&error);
  if (!active || !freezer) return false;
  status.CurrentState = StateOf(*active, *freezer);
  status.WaitHint = 0;  // systemd announces no duration for a pending state
  return true;
}

ScHandle SystemdServiceControl::CreateService(ScHandle manager, const ServiceDefinition& service) {
  const Handle* m = Find(manager, false);
  if (!m || !UsableServiceName(service.name)) return 0;
  // What systemd could not read back as written is refused, not installed differently.
  const std::optional<std::string> description = UnitTextValue(service.display_name);
  const std::optional<std::string> program = ExecStartProgram(service.executable);
  if (!description || !program) return 0;
  const std::string unit = service.name + ".service";
  // Type, start type and error control need no translation: every unit written here is a
  // simple service of its own, started at boot (enabled) — the one kind the helpers create.

  // A unit of that name anywhere systemd looks (a package's, an administrator's) already exists.
  if (const ScHandle existing = OpenUnit(m->bus, unit); existing != 0) {
    CloseServiceHandle(existing);
    return 0;
  }
  // A manager that did not answer may well hold the unit: nothing is written on a guess.
  if (!no_service_) return 0;
  const std::string path = unit_dir_ + "/" + unit;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 0;  // a file the manager has not loaded yet is not ours to replace
  const bool written = WriteAll(fd,
                                "[Unit]\n"
                                "Description=" +
                                    *description +
                                    "\n"
                                    "\n"
                                    "[Service]\n"
                                    "Type=simple\n"
                                    "ExecStart=" +
                                    *program +
                                    "\n"
                                    "\n"
                                    "[Install]\n"
                                    "WantedBy=multi-user.target\n");
  const bool closed = ::close(fd) == 0;

  Reply reload;
  Reply enable;
  if (written && closed &&
      sd_bus_call_method(m->bus, kDestination, kManagerPath, kManagerInterface, "Reload",
                         &reload.error, &reload.message, "") >= 0 &&
      sd_bus_call_method(m->bus, kDestination, kManagerPath, kManagerInterface, "EnableUnitFiles",
                         &enable.error, &enable.message, "asbb", 1, unit.c_str(), 0, 1) >= 0) {
    if (const ScHandle created = OpenUnit(m->bus, unit); created != 0) return created;
  }
  // Half an installation would block every later attempt as "already exists": take it back.
  ::unlink(path.c_str());
  Reply again;
  sd_bus_call_method(m->bus, kDestination, kManagerPath, kManagerInterface, "Reload", &again.error,
                     &again.message, "");
  return 0;
}

bool SystemdServiceControl::ControlService(ScHandle service, uint32_t control,
                                           ServiceStatus& status) {
  const Handle* s = Find(service, true);
  if (!s) return false;
  Reply reply;
  int r = -EINVAL;
  if (control == scm::kControlStop) {
    r = sd_bus_call_method(s->bus, kDestination, kManagerPath, kManagerInterface, "StopUnit",
                           &reply.error, &reply.message, "ss", s->unit.c_str(), "replace");
  } else if (control == scm::kControlContinue) {
    // A frozen unit is the paused service; thawing it is the continue.
    r = sd_bus_call_method(s->bus, kDestination, kManagerPath, kManagerInterface, "ThawUnit",
                           &reply.error, &reply.message, "s", s->unit.c_str());
  }
  if (r < 0) return false;
  // systemd answers a control with no status: the state right after it stands in for one. If
  // that read fails, `status` keeps what the caller had, and its next query tells.
  QueryStatus(service, status);
  return true;
}

bool SystemdServiceControl::StartService(ScHandle service) {
  const Handle* s = Find(service, true);
  if (!s) return false;
  Reply reply;
  return sd_bus_call_method(s->bus, kDestination, kManagerPath, kManagerInterface, "StartUnit",
                            &reply.error, &reply.message, "ss", s->unit.c_str(), "replace") >= 0;
}

void SystemdServiceControl::CloseServiceHandle(ScHandle handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  sd_bus_unref(it->second.bus);
  handles_.erase(it);
}

}  // namespace ardenkeep

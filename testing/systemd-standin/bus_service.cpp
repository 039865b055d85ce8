#include "testing/systemd-standin/bus_service.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "testing/systemd-standin/manager.h"

namespace ardenkeep::systemd_standin {
namespace {

using std::chrono::steady_clock;

// How often the control file is looked at and transitions are ended; the durations tests script
// are tens of milliseconds and more.
constexpr std::chrono::milliseconds kStep{10};

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

class Service {
 public:
  explicit Service(const ServiceOptions& options)
      : options_(options),
        record_(std::fopen(options.record_path.c_str(), "a")),
        manager_(options.unit_dir, [this](const std::string& r) { Record(r); }) {}
  ~Service() {
    for (auto& pending : pending_) sd_bus_message_unref(pending.call);
    if (record_) std::fclose(record_);
  }

  bool LoadConfig(std::string& error);
  int Run(sd_bus* bus, int stop_fd);

  static const sd_bus_vtable kManagerVtable[];
  static const sd_bus_vtable kUnitVtable[];

 private:
  struct PendingFreezer {
    std::string unit;
    sd_bus_message* call;
  };

  void Record(const std::string& text) {
    if (record_) {
      std::fprintf(record_, "%s\n", text.c_str());
      std::fflush(record_);
    }
    if (options_.echo) std::fprintf(stderr, "%s\n", text.c_str());
  }
  void ApplyControl();
  bool SetBusMode(const std::string& mode);
  void AnswerFreezers();

  static Service& Of(void* userdata) { return *static_cast<Service*>(userdata); }
  static int Fail(sd_bus_message* m, const BusError& e) {
    return sd_bus_reply_method_errorf(m, e.name.c_str(), "%s", e.message.c_str());
  }
  int ReplyJob(sd_bus_message* m) {
    const std::string job = "/org/freedesktop/systemd1/job/" + std::to_string(++jobs_);
    return sd_bus_reply_method_return(m, "o", job.c_str());
  }
  static int GetUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int LoadUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int StartUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int StopUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int FreezeUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int ThawUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int Reload(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int EnableUnitFiles(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int FindUnit(sd_bus* bus, const char* path, const char* interface, void* userdata,
                      void** found, sd_bus_error* error);
  static int UnitProperty(sd_bus* bus, const char* path, const char* interface,
                          const char* property, sd_bus_message* reply, void* userdata,
                          sd_bus_error* error);
  int Freezer(sd_bus_message* m, bool freeze);

  ServiceOptions options_;
  std::FILE* record_;
  Manager manager_;
  std::vector<PendingFreezer> pending_;
  size_t control_lines_applied_ = 0;
  unsigned jobs_ = 0;
  sd_bus* bus_ = nullptr;
  // "serve"; "leave": the name is given up, as a manager that exits or re-executes; "hang": the
  // name is kept and nothing is answered, as a manager stuck in a long job.
  std::string bus_mode_ = "serve";
};

constexpr const char* kBusName = "org.freedesktop.systemd1";

const sd_bus_vtable Service::kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetUnit", "s", "o", Service::GetUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("LoadUnit", "s", "o", Service::LoadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StartUnit", "ss", "o", Service::StartUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopUnit", "ss", "o", Service::StopUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("FreezeUnit", "s", "", Service::FreezeUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ThawUnit", "s", "", Service::ThawUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Reload", "", "", Service::Reload, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", Service::EnableUnitFiles,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable Service::kUnitVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", Service::UnitProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Description", "s", Service::UnitProperty, 0, 0),
    SD_BUS_PROPERTY("LoadState", "s", Service::UnitProperty, 0, 0),
    SD_BUS_PROPERTY("ActiveState", "s", Service::UnitProperty, 0, 0),
    SD_BUS_PROPERTY("SubState", "s", Service::UnitProperty, 0, 0),
    SD_BUS_PROPERTY("FreezerState", "s", Service::UnitProperty, 0, 0),
    SD_BUS_VTABLE_END};

int Service::GetUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* name = nullptr;
  if (const int r = sd_bus_message_read(m, "s", &name); r < 0) return r;
  Service& s = Of(userdata);
  s.Record(std::string("CALL GetUnit ") + name);
  Unit* unit = nullptr;
  if (auto e = s.manager_.GetUnit(name, unit)) return Fail(m, *e);
  return sd_bus_reply_method_return(m, "o", Manager::UnitPath(unit->name).c_str());
}

int Service::LoadUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* name = nullptr;
  if (const int r = sd_bus_message_read(m, "s", &name); r < 0) return r;
  Service& s = Of(userdata);
  s.Record(std::string("CALL LoadUnit ") + name);
  Unit* unit = nullptr;
  if (auto e = s.manager_.LoadUnit(name, unit)) return Fail(m, *e);
  return sd_bus_reply_method_return(m, "o", Manager::UnitPath(unit->name).c_str());
}

int Service::StartUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* name = nullptr;
  const char* mode = nullptr;
  if (const int r = sd_bus_message_read(m, "ss", &name, &mode); r < 0) return r;
  Service& s = Of(userdata);
  s.Record(std::string("CALL StartUnit ") + name + " " + mode);
  if (auto e = s.manager_.StartUnit(name, mode, steady_clock::now())) return Fail(m, *e);
  return s.ReplyJob(m);
}

int Service::StopUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* name = nullptr;
  const char* mode = nullptr;
  if (const int r = sd_bus_message_read(m, "ss", &name, &mode); r < 0) return r;
  Service& s = Of(userdata);
  s.Record(std::string("CALL StopUnit ") + name + " " + mode);
  if (auto e = s.manager_.StopUnit(name, mode, steady_clock::now())) return Fail(m, *e);
  return s.ReplyJob(m);
}

int Service::Freezer(sd_bus_message* m, bool freeze) {
  const char* name = nullptr;
  if (const int r = sd_bus_message_read(m, "s", &name); r < 0) return r;
  Record(std::string("CALL ") + (freeze ? "FreezeUnit " : "ThawUnit ") + name);
  bool done = false;
  const auto now = steady_clock::now();
  auto e = freeze ? manager_.FreezeUnit(name, now, done) : manager_.ThawUnit(name, now, done);
  if (e) return Fail(m, *e);
  if (done) return sd_bus_reply_method_return(m, "");
  // The answer waits for the operation to end, as the manager's does.
  pending_.push_back({name, sd_bus_message_ref(m)});
  AnswerFreezers();
  return 1;
}

int Service::FreezeUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return Of(userdata).Freezer(m, true);
}

int Service::ThawUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return Of(userdata).Freezer(m, false);
}

int Service::Reload(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Service& s = Of(userdata);
  s.Record("CALL Reload");
  s.manager_.Reload();
  return sd_bus_reply_method_return(m, "");
}

int Service::EnableUnitFiles(sd_bus_message* m, void* userdata, sd_bus_error*) {
  char** names = nullptr;
  int runtime = 0;
  int force = 0;
  if (const int r = sd_bus_message_read_strv(m, &names); r < 0) return r;
  std::vector<std::string> files;
  std::string joined;
  for (char** n = names; n && *n; ++n) {
    files.emplace_back(*n);
    joined += " " + files.back();
    std::free(*n);
  }
  std::free(names);
  if (const int r = sd_bus_message_read(m, "bb", &runtime, &force); r < 0) return r;
  Service& s = Of(userdata);
  s.Record("CALL EnableUnitFiles" + joined + " runtime=" + std::to_string(runtime) +
           " force=" + std::to_string(force));
  bool carries = false;
  std::vector<Manager::Change> changes;
  if (auto e = s.manager_.EnableUnitFiles(files, carries, changes)) return Fail(m, *e);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_append(reply, "b", carries);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(sss)");
  for (const auto& c : changes) {
    if (r >= 0)
      r = sd_bus_message_append(reply, "(sss)", c.type.c_str(), c.file.c_str(),
                                c.destination.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int Service::FindUnit(sd_bus*, const char* path, const char*, void* userdata, void** found,
                      sd_bus_error*) {
  Unit* unit = Of(userdata).manager_.UnitAtPath(path);
  if (!unit) return 0;
  *found = unit;
  return 1;
}

int Service::UnitProperty(sd_bus*, const char*, const char*, const char* property,
                          sd_bus_message* reply, void* userdata, sd_bus_error*) {
  const Unit& u = *static_cast<Unit*>(userdata);
  const std::string p = property;
  const std::string& value = p == "Id"            ? u.name
                             : p == "Description" ? u.description
                             : p == "LoadState"   ? u.load_state
                             : p == "ActiveState" ? u.active_state
                             : p == "SubState"    ? u.sub_state
                                                  : u.freezer_state;
  return sd_bus_message_append(reply, "s", value.c_str());
}

void Service::AnswerFreezers() {
  auto it = pending_.begin();
  while (it != pending_.end()) {
    Unit* unit = nullptr;
    manager_.LoadUnit(it->unit, unit);
    if (unit->freezer_state == "freezing" || unit->freezer_state == "thawing") {
      ++it;
      continue;
    }
    sd_bus_reply_method_return(it->call, "");
    sd_bus_message_unref(it->call);
    it = pending_.erase(it);
  }
}

// Control lines are applied once each, in order, as they are appended: "unit/key=value", or
// "seq=N", which only gets acknowledged.
void Service::ApplyControl() {
  if (options_.control_path.empty()) return;
  std::ifstream in(options_.control_path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (; control_lines_applied_ < lines.size(); ++control_lines_applied_) {
    const std::string line = Trim(lines[control_lines_applied_]);
    const size_t slash = line.find('/');
    const size_t eq = line.find('=');
    bool ok = line.rfind("seq=", 0) == 0;
    if (line.rfind("bus=", 0) == 0) ok = SetBusMode(line.substr(4));
    if (!ok && slash != std::string::npos && eq != std::string::npos && slash < eq) {
      ok = manager_.Configure(line.substr(0, slash), line.substr(slash + 1, eq - slash - 1),
                              line.substr(eq + 1));
    }
    Record((ok ? "CONTROL " : "REJECTED ") + line);
  }
}

bool Service::SetBusMode(const std::string& mode) {
  if (mode != "serve" && mode != "leave" && mode != "hang") return false;
  if (mode == "leave" && bus_mode_ != "leave") {
    if (sd_bus_release_name(bus_, kBusName) < 0) return false;
  } else if (mode != "leave" && bus_mode_ == "leave") {
    if (sd_bus_request_name(bus_, kBusName, 0) < 0) return false;
  }
  bus_mode_ = mode;
  return true;
}

bool Service::LoadConfig(std::string& error) {
  if (options_.config_path.empty()) return true;
  std::ifstream in(options_.config_path);
  if (!in) {
    error = "cannot read " + options_.config_path;
    return false;
  }
  std::string section;
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    const std::string line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    if (section.empty() || eq == std::string::npos ||
        !manager_.Configure(section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)))) {
      error = options_.config_path + ":" + std::to_string(number) + ": bad line: " + line;
      return false;
    }
  }
  return true;
}

int Service::Run(sd_bus* bus, int stop_fd) {
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager", kManagerVtable, this) < 0 ||
      sd_bus_add_fallback_vtable(bus, nullptr, "/org/freedesktop/systemd1/unit",
                                 "org.freedesktop.systemd1.Unit", kUnitVtable, FindUnit,
                                 this) < 0 ||
      sd_bus_request_name(bus, kBusName, 0) < 0) {
    std::fprintf(stderr, "systemd-standin: cannot serve org.freedesktop.systemd1\n");
    return 1;
  }
  bus_ = bus;
  std::printf("READY\n");
  std::fflush(stdout);
  for (;;) {
    // A hung manager reads nothing: the calls wait in its socket until their callers give up.
    const bool hung = bus_mode_ == "hang";
    const int processed = hung ? 0 : sd_bus_process(bus, nullptr);
    if (processed < 0) return 1;
    if (processed > 0) continue;
    const auto now = steady_clock::now();
    manager_.Advance(now);
    AnswerFreezers();
    ApplyControl();
    auto wait = kStep;
    if (const auto due = manager_.NextDue()) {
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - now),
                        std::chrono::milliseconds(0), kStep);
    }
    pollfd fds[2] = {{stop_fd, POLLIN, 0},
                     {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
    if (::poll(fds, hung ? 1 : 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) return 1;
    if (fds[0].revents != 0) return 0;
  }
}

}  // namespace

int RunBusService(const ServiceOptions& options, int stop_fd) {
  Service service(options);
  std::string error;
  if (!service.LoadConfig(error)) {
    std::fprintf(stderr, "systemd-standin: %s\n", error.c_str());
    return 2;
  }
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, options.bus_address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    std::fprintf(stderr, "systemd-standin: cannot connect to %s\n", options.bus_address.c_str());
    sd_bus_unref(bus);
    return 1;
  }
  const int status = service.Run(bus, stop_fd);
  sd_bus_flush_close_unref(bus);
  return status;
}

}  // namespace ardenkeep::systemd_standin

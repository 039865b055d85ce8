#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "companion/service_control.h"
#include "testing/fakes/fake_clock.h"

namespace ardenkeep::fakes {

// A service manager holding one service, whose state changes are scripted on the fake clock:
// a start, continue or stop request moves it into the pending state with the scripted wait
// hint, and into its end state once the scripted time has passed (never when none is set).
// Every call is recorded with its access mask; a handle closed twice, never opened, or still
// open when the fake is destroyed fails the test.
class FakeServiceControl : public ServiceControl {
 public:
  using ms = std::chrono::milliseconds;
  struct Reaction {
    std::optional<ms> takes = ms{0};  // nullopt: the pending state never ends
    uint32_t wait_hint = 0;           // reported while pending
  };

  explicit FakeServiceControl(FakeClock& clock) : clock_(clock) {}
  ~FakeServiceControl() override {
    for (ScHandle h : open_)
      ADD_FAILURE() << "handle " << h << " (" << kinds_[h] << ") never closed";
  }

  // The script.
  bool manager_opens = true;
  bool manager_answers = true;  // false: every OpenService fails without saying why
  bool installed = true;
  std::string service_name = "OrlinMain";
  ServiceStatus status{scm::kRunning, 0};
  int queries_before_failure = -1;  // -1: queries never fail
  bool stop_refused = false;
  bool continue_refused = false;
  bool start_refused = false;
  bool create_refused = false;
  Reaction start, stop, resume;

  // Called after every call is recorded, with its record: how a test changes the service
  // between two operations (it vanishes after the state was read, say).
  std::function<void(const std::string& call)> on_call;

  // What happened.
  std::vector<std::string> calls;  // "OpenManager(,1)", "OpenService(OrlinMain,36)", ...
  std::vector<ms> query_times;     // steady time of every status query
  std::vector<ServiceDefinition> created;
  int open_handles() const { return static_cast<int>(open_.size()); }

  ScHandle OpenManager(const std::string& machine, uint32_t access) override {
    Record("OpenManager(" + machine + "," + std::to_string(access) + ")");
    return manager_opens ? Open("manager") : 0;
  }
  ScHandle OpenService(ScHandle manager, const std::string& name, uint32_t access) override {
    Record("OpenService(" + name + "," + std::to_string(access) + ")");
    ExpectOpen(manager, "manager");
    no_service_ = manager_answers && !(installed && name == service_name);
    return manager_answers && !no_service_ ? Open("service") : 0;
  }
  bool OpenFoundNoService() const override { return no_service_; }
  bool QueryStatus(ScHandle service, ServiceStatus& out) override {
    Record("QueryStatus");
    ExpectOpen(service, "service");
    query_times.push_back(clock_.SteadyNow());
    if (queries_before_failure == 0) return false;
    if (queries_before_failure > 0) --queries_before_failure;
    out = Current();
    return true;
  }
  ScHandle CreateService(ScHandle manager, const ServiceDefinition& service) override {
    Record("CreateService(" + service.name + "," + std::to_string(service.access) + ")");
    ExpectOpen(manager, "manager");
    created.push_back(service);
    if (create_refused || (installed && service.name == service_name)) return 0;
    installed = true;
    service_name = service.name;
    status = {scm::kStopped, 0};
    return Open("service");
  }
  bool ControlService(ScHandle service, uint32_t control, ServiceStatus& out) override {
    Record("ControlService(" + std::to_string(control) + ")");
    ExpectOpen(service, "service");
    const uint32_t now = Current().CurrentState;
    if (control == scm::kControlStop) {
      if (stop_refused || now == scm::kStopped) return false;
      Begin(scm::kStopPending, scm::kStopped, stop);
    } else if (control == scm::kControlContinue) {
      if (continue_refused || now != scm::kPaused) return false;
      Begin(scm::kContinuePending, scm::kRunning, resume);
    } else {
      return false;
    }
    out = Current();
    return true;
  }
  bool StartService(ScHandle service) override {
    Record("StartService");
    ExpectOpen(service, "service");
    if (start_refused || Current().CurrentState != scm::kStopped) return false;
    Begin(scm::kStartPending, scm::kRunning, start);
    return true;
  }
  void CloseServiceHandle(ScHandle handle) override {
    Record("Close(" + kinds_[handle] + ")");
    if (open_.erase(handle) == 0) ADD_FAILURE() << "handle " << handle << " closed but not open";
  }

  // The state the service is in now, its scripted changes applied.
  ServiceStatus Current() {
    if (change_ && clock_.SteadyNow() >= change_->at) {
      status = {change_->to, 0};
      change_.reset();
    }
    return status;
  }

 private:
  struct Change {
    ms at;
    uint32_t to;
  };
  void Record(const std::string& call) {
    calls.push_back(call);
    if (on_call) on_call(call);
  }
  ScHandle Open(const std::string& kind) {
    const ScHandle h = next_++;
    open_.insert(h);
    kinds_[h] = kind;
    return h;
  }
  void ExpectOpen(ScHandle h, const std::string& kind) {
    if (!open_.count(h) || kinds_[h] != kind) ADD_FAILURE() << "not an open " << kind << ": " << h;
  }
  void Begin(uint32_t pending, uint32_t end, const Reaction& r) {
    status = {pending, r.wait_hint};
    change_.reset();
    if (r.takes) change_ = Change{clock_.SteadyNow() + *r.takes, end};
  }

  FakeClock& clock_;
  ScHandle next_ = 100;
  std::set<ScHandle> open_;
  std::map<ScHandle, std::string> kinds_;
  std::optional<Change> change_;
  bool no_service_ = false;
};

}  // namespace ardenkeep::fakes

#pragma once

// The fake service manager's units and their state machines, without the bus: the bus layer
// (bus_service.h) turns method calls into these calls and their errors into D-Bus errors.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ardenkeep::systemd_standin {

using SteadyTime = std::chrono::steady_clock::time_point;

// A refusal in systemd's words: the D-Bus error name and its message.
struct BusError {
  std::string name;
  std::string message;
};

// What the configuration and the control lines script for one unit (README.md).
struct UnitScript {
  std::optional<std::string> load_state;  // unset: "loaded" when installed, else "not-found"
  std::chrono::milliseconds start_time{0};
  std::chrono::milliseconds stop_time{0};
  std::chrono::milliseconds freeze_time{0};
  std::chrono::milliseconds thaw_time{0};
  bool refuse_start = false;
  bool refuse_stop = false;
  bool fail_start = false;
  bool can_freeze = true;
};

struct Unit {
  std::string name;
  UnitScript script;
  bool configured = false;  // named by the configuration: installed without a unit file
  bool in_memory = false;   // loaded into the manager, so GetUnit finds it
  std::string load_state = "not-found";
  std::string active_state = "inactive";
  std::string sub_state = "dead";
  std::string freezer_state = "running";
  std::string description;
  std::optional<SteadyTime> due;  // when the running transition ends
  bool start_queued = false;      // a start job waiting for the stop in progress
};

class Manager {
 public:
  using Recorder = std::function<void(const std::string&)>;
  Manager(std::string unit_dir, Recorder record);

  // One scripted setting ("start-ms", "active-state", ...); false for an unknown key or value.
  bool Configure(const std::string& unit, const std::string& key, const std::string& value);

  // Manager methods. An error leaves everything as it was.
  std::optional<BusError> LoadUnit(const std::string& name, Unit*& unit);
  std::optional<BusError> GetUnit(const std::string& name, Unit*& unit);
  std::optional<BusError> StartUnit(const std::string& name, const std::string& mode,
                                    SteadyTime now);
  std::optional<BusError> StopUnit(const std::string& name, const std::string& mode,
                                   SteadyTime now);
  // `done` is true when the unit already is in the asked freezer state; otherwise the call is
  // answered once the freezer state leaves "freezing" or "thawing", as systemd answers it.
  std::optional<BusError> FreezeUnit(const std::string& name, SteadyTime now, bool& done);
  std::optional<BusError> ThawUnit(const std::string& name, SteadyTime now, bool& done);
  void Reload();
  struct Change {
    std::string type, file, destination;
  };
  std::optional<BusError> EnableUnitFiles(const std::vector<std::string>& names,
                                          bool& carries_install_info, std::vector<Change>& changes);

  // Ends every transition due by `now`.
  void Advance(SteadyTime now);
  std::optional<SteadyTime> NextDue() const;

  // The unit behind a unit object path, loaded on demand as the manager does; nullptr when the
  // path names no valid unit.
  Unit* UnitAtPath(const std::string& path);
  static std::string UnitPath(const std::string& name);

 private:
  Unit& Entry(const std::string& name);
  bool Installed(const Unit& unit) const;
  void LoadIntoMemory(Unit& unit);
  void SetState(Unit& unit, const std::string& active, const std::string& sub);
  void SetFreezer(Unit& unit, const std::string& state);
  void BeginStart(Unit& unit, SteadyTime now);
  void BeginStop(Unit& unit, SteadyTime now);
  void Finish(Unit& unit, SteadyTime now);
  std::optional<BusError> LoadedForJob(const std::string& name, const std::string& mode,
                                       Unit*& unit);
  std::optional<BusError> FreezerTarget(const std::string& name, Unit*& unit);

  std::string unit_dir_;
  Recorder record_;
  std::set<std::string> indexed_files_;  // unit files seen at the start or the last Reload
  std::map<std::string, Unit> units_;    // node-based: the bus layer keeps pointers to units
};

}  // namespace ardenkeep::systemd_standin

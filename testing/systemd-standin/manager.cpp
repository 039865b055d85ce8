/*
 * Keeps a map of units keyed by name and runs each one's scripted life cycle. Files in the unit
 * folder and configured entries decide whether a unit loads; job and freezer calls move a unit
 * into a transitional state with a due time, and Finish ends that state either at once (zero
 * duration) or when Advance passes the due time. Every state change reaches the recorder as a
 * STATE line, and reloads and enables add their own lines. Entries are never erased, only marked
 * in or out of memory, so pointers handed out by LoadUnit, GetUnit and UnitAtPath stay valid; each
 * call that takes a name checks it before any entry is created.
 */
#include "testing/systemd-standin/manager.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace ardenkeep::systemd_standin {
namespace {

namespace fs = std::filesystem;

// Object paths of units are this prefix plus the escaped unit name; UnitPath builds them and
// UnitAtPath strips and unescapes them.
constexpr std::string_view kUnitPathPrefix = "/org/freedesktop/systemd1/unit/";

// Suffixes ValidUnitName accepts; a name whose text from its last dot on is not one of these is
// invalid.
constexpr std::array<std::string_view, 11> kUnitTypes = {
    ".service", ".socket", ".target", ".device", ".mount", ".automount",
    ".swap",    ".timer",  ".path",   ".slice",  ".scope"};

// Job modes StartUnit and StopUnit accept; the mode is only checked, never acted on.
constexpr std::array<std::string_view, 9> kJobModes = {"replace",
                                                       "fail",
                                                       "isolate",
                                                       "ignore-dependencies",
                                                       "ignore-requirements",
                                                       "replace-irreversibly",
                                                       "flush",
                                                       "triggering",
                                                       "restart-dependencies"};

// The manager's own rule for unit names: a prefix of letters, digits and ":-_.\" and the suffix
// of a unit type.
bool ValidUnitName(const std::string& name) {
  // The last dot splits name and type, so "a.b.service" has the type ".service" and the prefix
  // "a.b"; a name that starts with its only dot has an empty prefix and is refused.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() > 255) return false;
  const std::string_view suffix(name.data() + dot, name.size() - dot);
  if (std::find(kUnitTypes.begin(), kUnitTypes.end(), suffix) == kUnitTypes.end()) return false;
  return std::all_of(name.begin(), name.begin() + static_cast<long>(dot), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view(":-_.\\@").find(c) != std::string_view::npos;
  });
}

BusError InvalidName(const std::string& name) {
  return {"org.freedesktop.DBus.Error.InvalidArgs", "Unit name " + name + " is not valid."};
}

BusError NotLoaded(const std::string& name) {
  return {"org.freedesktop.systemd1.NoSuchUnit", "Unit " + name + " not loaded."};
}

BusError Busy(const std::string& message) { return {"org.freedesktop.systemd1.UnitBusy", message}; }

bool ParseBool(const std::string& value, bool& out) {
  // The comma operator sets `out` and then yields true; for any other text `out` is left unchanged
  // and false tells Configure the value was bad.
  if (value == "yes" || value == "true" || value == "1") return out = true, true;
  if (value == "no" || value == "false" || value == "0") return out = false, true;
  return false;
}

bool ParseMs(const std::string& value, std::chrono::milliseconds& out) {
  // At most nine digits keeps the value below 10^9, inside the range of std::stol even where long
  // is 32 bits, so stol cannot throw here; signs, blanks and text such as "200ms" are refused.
  if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    return false;
  }
  out = std::chrono::milliseconds(std::stol(value));
  return true;
}

// The sub-state systemd shows for a service in each active state.
std::string SubStateOf(const std::string& active) {
  if (active == "active") return "running";
  if (active == "inactive") return "dead";
  if (active == "failed") return "failed";
  if (active == "activating") return "start";
  if (active == "deactivating") return "stop-sigterm";
  if (active == "reloading") return "reload";
  // Any other active state, such as one set through the active-state key, becomes its own
  // sub-state.
  return active;
}

// Both count as running for freezing and stopping.
bool IsActiveOrReloading(const Unit& u) {
  return u.active_state == "active" || u.active_state == "reloading";
}

// The values of `key` in `section` of a unit file; `words`: split at blanks (lists of names).
std::vector<std::string> UnitFileValues(const fs::path& path, const std::string& section,
                                        const std::string& key, bool words) {
  std::vector<std::string> values;
  // A missing or unreadable file yields no lines, so the result is empty.
  std::ifstream in(path);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      // The section name is the text between '[' and the first ']'; without a ']' it runs to the
      // end of the line.
      current = line.substr(1, line.find(']') - 1);
    } else if (current == section && line.rfind(key + "=", 0) == 0) {
      // Only lines that start exactly with "key=" match, so a blank before the key or around '='
      // misses.
      std::string rest = line.substr(key.size() + 1);
      if (!words) {
        values.push_back(rest);
        continue;
      }
      size_t at = 0;
      // Splits on spaces only and skips runs of them: "a.target  b.target" gives two names, while
      // a tab stays inside a word.
      while ((at = rest.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = rest.find(' ', at);
        values.push_back(rest.substr(at, end - at));
        // When no space follows, end is npos, which ends the loop on the next find.
        at = end;
      }
    }
  }
  return values;
}

}  // namespace

Manager::Manager(std::string unit_dir, Recorder record)
    : unit_dir_(std::move(unit_dir)), record_(std::move(record)) {
  // Indexes the unit folder at once, so the first LoadUnit already knows which files exist.
  Reload();
}

std::string Manager::UnitPath(const std::string& name) {
  // The bus label escaping: every byte that is not a letter (or a digit after the first) is
  // written "_xx" in lowercase hex.
  std::string out(kUnitPathPrefix);
  // Example: "a1.service" becomes ".../unit/a1_2eservice": '1' stays because it is not first and
  // the dot becomes _2e; a leading digit is always escaped, and '_' itself becomes _5f, which
  // keeps the decoding in UnitAtPath unambiguous.
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isalpha(c) || (i > 0 && std::isdigit(c))) {
      out += static_cast<char>(c);
    } else {
      // Room for '_', two hex digits and the terminator.
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02x", c);
      out += hex;
    }
  }
  return out;
}

Unit* Manager::UnitAtPath(const std::string& path) {
  // Paths outside the unit prefix name no unit.
  if (path.rfind(kUnitPathPrefix, 0) != 0) return nullptr;
  const std::string label = path.substr(kUnitPathPrefix.size());
  std::string name;
  for (size_t i = 0; i < label.size(); ++i) {
    // Reverses the escaping: "_2e" becomes '.'; an underscore not followed by two hex digits is
    // kept as it stands.
    if (label[i] == '_' && i + 2 < label.size() &&
        std::isxdigit(static_cast<unsigned char>(label[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(label[i + 2]))) {
      name += static_cast<char>(std::stoi(label.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += label[i];
    }
  }
  Unit* unit = nullptr;
  // Decoding a path loads the unit as LoadUnit does, so a path for a unit without a file still
  // yields a unit in load state not-found; only an invalid decoded name gives nullptr.
  return LoadUnit(name, unit) ? nullptr : unit;
}

Unit& Manager::Entry(const std::string& name) {
  // operator[] creates a default Unit (inactive, not-found, freezer running) on first use; the
  // name is written each time so a new entry carries it.
  Unit& unit = units_[name];
  unit.name = name;
  return unit;
}

bool Manager::Installed(const Unit& unit) const {
  // A configured name counts as installed even without a file on disk.
  return unit.configured || indexed_files_.count(unit.name) != 0;
}

void Manager::LoadIntoMemory(Unit& unit) {
  // A scripted load state always wins over what the folder says.
  unit.load_state = unit.script.load_state.value_or(Installed(unit) ? "loaded" : "not-found");
  const auto described =
      UnitFileValues(fs::path(unit_dir_) / unit.name, "Unit", "Description", false);
  // The first Description= value in the [Unit] section, or the unit name when the file has none.
  unit.description = described.empty() ? unit.name : described.front();
  // A unit whose file is missing is collected again at once, unless something keeps it.
  unit.in_memory = unit.load_state != "not-found" || unit.active_state != "inactive";
}

// Each change writes one record "STATE <name> <active> <sub> <freezer>", for example "STATE
// a.service active running running".
void Manager::SetState(Unit& unit, const std::string& active, const std::string& sub) {
  unit.active_state = active;
  unit.sub_state = sub;
  record_("STATE " + unit.name + " " + active + " " + sub + " " + unit.freezer_state);
}

// Same record layout as SetState, so a freezer change also shows the unchanged active and sub
// state.
void Manager::SetFreezer(Unit& unit, const std::string& state) {
  unit.freezer_state = state;
  record_("STATE " + unit.name + " " + unit.active_state + " " + unit.sub_state + " " + state);
}

bool Manager::Configure(const std::string& name, const std::string& key, const std::string& value) {
  // A refused name creates no entry.
  if (!ValidUnitName(name)) return false;
  Unit& unit = Entry(name);
  UnitScript& s = unit.script;
  bool ok = true;
  if (key == "load-state") {
    s.load_state = value;
  } else if (key == "start-ms") {
    ok = ParseMs(value, s.start_time);
  } else if (key == "stop-ms") {
    ok = ParseMs(value, s.stop_time);
  } else if (key == "freeze-ms") {
    ok = ParseMs(value, s.freeze_time);
  } else if (key == "thaw-ms") {
    ok = ParseMs(value, s.thaw_time);
  } else if (key == "refuse-start") {
    ok = ParseBool(value, s.refuse_start);
  } else if (key == "refuse-stop") {
    ok = ParseBool(value, s.refuse_stop);
  } else if (key == "fail-start") {
    ok = ParseBool(value, s.fail_start);
  } else if (key == "can-freeze") {
    ok = ParseBool(value, s.can_freeze);
  } else if (key == "active-state") {
    // Any text: a state this manager does not know shows what a client does with it. Whatever
    // was in progress is over.
    unit.due.reset();
    unit.start_queued = false;
    SetState(unit, value, SubStateOf(value));
  } else if (key == "freezer-state") {
    // Dropping the due time keeps Finish from later moving the scripted freezer state on.
    unit.due.reset();
    SetFreezer(unit, value);
  } else {
    // An unknown key is refused like a bad value.
    ok = false;
  }
  // On a bad value the entry made by Entry stays in units_, but configured is not set.
  if (!ok) return false;
  // From here on the unit counts as installed whatever the folder holds.
  unit.configured = true;
  // A unit the manager holds shows the change at once; one in any state but inactive is held.
  if (unit.in_memory || unit.active_state != "inactive") LoadIntoMemory(unit);
  return true;
}

std::optional<BusError> Manager::LoadUnit(const std::string& name, Unit*& unit) {
  if (!ValidUnitName(name)) return InvalidName(name);
  Unit& u = Entry(name);
  // A unit already in memory is returned as it is; otherwise its load state and description are
  // read now, and the pointer is returned even for a not-found unit, which stays out of memory
  // while inactive.
  if (!u.in_memory) LoadIntoMemory(u);
  unit = &u;
  return std::nullopt;
}

std::optional<BusError> Manager::GetUnit(const std::string& name, Unit*& unit) {
  if (!ValidUnitName(name)) return InvalidName(name);
  const auto it = units_.find(name);
  // A name never seen and an entry that is out of memory (not-found and inactive) are both
  // reported as not loaded.
  if (it == units_.end() || !it->second.in_memory) return NotLoaded(name);
  unit = &it->second;
  return std::nullopt;
}

std::optional<BusError> Manager::LoadedForJob(const std::string& name, const std::string& mode,
                                              Unit*& unit) {
  // The mode is checked before the name, so a bad mode is reported even when the name is bad too.
  if (std::find(kJobModes.begin(), kJobModes.end(), mode) == kJobModes.end()) {
    return BusError{"org.freedesktop.DBus.Error.InvalidArgs", "Job mode " + mode + " invalid."};
  }
  if (auto error = LoadUnit(name, unit)) return error;
  return std::nullopt;
}

std::optional<BusError> Manager::StartUnit(const std::string& name, const std::string& mode,
                                           SteadyTime now) {
  Unit* unit = nullptr;
  if (auto error = LoadedForJob(name, mode, unit)) return error;
  // Load states are checked in this order: not-found, masked, then any other state but loaded (a
  // scripted one, for instance) gives LoadFailed.
  if (unit->load_state == "not-found") {
    return BusError{"org.freedesktop.systemd1.NoSuchUnit", "Unit " + name + " not found."};
  }
  if (unit->load_state == "masked") {
    return BusError{"org.freedesktop.systemd1.UnitMasked", "Unit " + name + " is masked."};
  }
  if (unit->load_state != "loaded") {
    return BusError{"org.freedesktop.systemd1.LoadFailed",
                    "Unit " + name +
                        " failed to load properly, please adjust/correct and reload "
                        "service manager: Invalid argument"};
  }
  if (unit->script.refuse_start) {
    return BusError{"org.freedesktop.systemd1.OnlyByDependency",
                    "Operation refused, unit " + name +
                        " may be requested by dependency only (it is configured to refuse "
                        "manual start/stop)."};
  }
  if (unit->active_state == "deactivating") {
    unit->start_queued = true;  // the start job waits for the running stop to finish
  } else if (unit->active_state == "inactive" || unit->active_state == "failed") {
    BeginStart(*unit, now);
  }
  // active, reloading, activating: the job is merged into what already holds.
  return std::nullopt;
}

std::optional<BusError> Manager::StopUnit(const std::string& name, const std::string& mode,
                                          SteadyTime now) {
  Unit* unit = nullptr;
  if (auto error = LoadedForJob(name, mode, unit)) return error;
  // Stopping a unit that is neither installed nor running is refused; a not-found unit left active
  // by a script can still be stopped.
  if (unit->load_state == "not-found" && unit->active_state == "inactive") return NotLoaded(name);
  if (unit->script.refuse_stop) {
    return BusError{"org.freedesktop.systemd1.OnlyByDependency",
                    "Operation refused, unit " + name +
                        " may be requested by dependency only (it is configured to refuse "
                        "manual start/stop)."};
  }
  // A stop cancels any start that was waiting behind a running stop.
  unit->start_queued = false;
  // Stopping during activation turns the start into a stop at once; that start never completes.
  if (IsActiveOrReloading(*unit) || unit->active_state == "activating") BeginStop(*unit, now);
  // inactive and failed stay as they are; deactivating goes on.
  return std::nullopt;
}

void Manager::BeginStart(Unit& unit, SteadyTime now) {
  // A unit being started is kept loaded, so GetUnit finds it from here on.
  unit.in_memory = true;
  if (unit.freezer_state != "running") SetFreezer(unit, "running");  // a start thaws first
  SetState(unit, "activating", "start");
  unit.due = now + unit.script.start_time;
  // Example: a start time of 200 ms at time t sets due to t+200 ms for Advance; with 0 ms Finish
  // runs now and the call returns with the unit already active or failed, after two STATE records
  // (three when it had to thaw).
  if (unit.script.start_time.count() == 0) Finish(unit, now);
}

void Manager::BeginStop(Unit& unit, SteadyTime now) {
  // The processes are thawed before they are told to stop, or they could never react.
  if (unit.freezer_state != "running") SetFreezer(unit, "running");
  SetState(unit, "deactivating", "stop-sigterm");
  unit.due = now + unit.script.stop_time;
  // With a zero stop time the unit is already inactive when this returns.
  if (unit.script.stop_time.count() == 0) Finish(unit, now);
}

std::optional<BusError> Manager::FreezerTarget(const std::string& name, Unit*& unit) {
  // Refusals come in this order: unknown or unloaded unit, no freezer support, pending job, not
  // running, freezer operation in progress.
  if (auto error = GetUnit(name, unit)) return error;
  if (!unit->script.can_freeze) {
    return BusError{"org.freedesktop.DBus.Error.NotSupported",
                    "Unit '" + name + "' does not support freezing."};
  }
  if (unit->active_state == "activating" || unit->active_state == "deactivating") {
    return Busy("Unit has a pending job.");
  }
  if (!IsActiveOrReloading(*unit)) {
    return BusError{"org.freedesktop.systemd1.UnitInactive", "Unit is inactive."};
  }
  if (unit->freezer_state == "freezing" || unit->freezer_state == "thawing") {
    return Busy("Previously requested freezer operation for unit '" + name +
                "' is still in progress.");
  }
  return std::nullopt;
}

std::optional<BusError> Manager::FreezeUnit(const std::string& name, SteadyTime now, bool& done) {
  Unit* unit = nullptr;
  if (auto error = FreezerTarget(name, unit)) return error;
  // Freezing a unit that is already frozen is answered at once with nothing changed.
  done = unit->freezer_state == "frozen";
  if (!done) {
    SetFreezer(*unit, "freezing");
    // The freezer uses the unit's single due slot; FreezerTarget refused units with a start or
    // stop in progress, so no job's due time is overwritten.
    unit->due = now + unit->script.freeze_time;
    if (unit->script.freeze_time.count() == 0) Finish(*unit, now);
  }
  return std::nullopt;
}

std::optional<BusError> Manager::ThawUnit(const std::string& name, SteadyTime now, bool& done) {
  Unit* unit = nullptr;
  if (auto error = FreezerTarget(name, unit)) return error;
  // Thawing a unit whose freezer is already running is answered at once.
  done = unit->freezer_state == "running";
  if (!done) {
    SetFreezer(*unit, "thawing");
    unit->due = now + unit->script.thaw_time;
    if (unit->script.thaw_time.count() == 0) Finish(*unit, now);
  }
  return std::nullopt;
}

void Manager::Reload() {
  // Cleared first, so files removed since the last scan stop counting as installed.
  indexed_files_.clear();
  std::error_code ec;
  // With an error code the loop simply ends when the folder is missing or unreadable, leaving the
  // index empty.
  for (const auto& entry : fs::directory_iterator(unit_dir_, ec)) {
    // Files whose names are not valid unit names are not indexed.
    if (entry.is_regular_file() && ValidUnitName(entry.path().filename().string())) {
      indexed_files_.insert(entry.path().filename().string());
    }
  }
  for (auto& [name, unit] : units_) {
    // Only units already in memory are read again; one out of memory is read on its next lookup.
    if (unit.in_memory) LoadIntoMemory(unit);
  }
  // Record example: "RELOADED 3 unit files".
  record_("RELOADED " + std::to_string(indexed_files_.size()) + " unit files");
}

std::optional<BusError> Manager::EnableUnitFiles(const std::vector<std::string>& names,
                                                 bool& carries_install_info,
                                                 std::vector<Change>& changes) {
  // Reset first, so a refused call reports false.
  carries_install_info = false;
  // Every name is checked before any link is made, so a bad name, a masked unit or a missing file
  // leaves the folder untouched.
  for (const auto& name : names) {
    if (!ValidUnitName(name)) return InvalidName(name);
    const auto it = units_.find(name);
    // Only a scripted mask counts here; a unit never seen cannot be masked.
    if (it != units_.end() && it->second.script.load_state == "masked") {
      return BusError{"org.freedesktop.systemd1.UnitMasked", "Unit file " + name + " is masked."};
    }
    // Enabling reads the file on disk, not what the manager loaded.
    if (!fs::is_regular_file(fs::path(unit_dir_) / name)) {
      return BusError{"org.freedesktop.systemd1.NoSuchUnit",
                      "Unit file " + name + " does not exist."};
    }
  }
  for (const auto& name : names) {
    const fs::path file = fs::path(unit_dir_) / name;
    for (const auto& target : UnitFileValues(file, "Install", "WantedBy", true)) {
      // True as soon as any file names a target, even when its link already existed.
      carries_install_info = true;
      const fs::path wants = fs::path(unit_dir_) / (target + ".wants");
      // Example: WantedBy=multi-user.target in a.service makes
      // <unit_dir>/multi-user.target.wants/a.service, a link to <unit_dir>/a.service.
      const fs::path link = wants / name;
      std::error_code ec;
      fs::create_directories(wants, ec);
      // An existing link, wherever it points, is left alone and reported as no change, so enabling
      // twice adds no changes and no records.
      if (fs::is_symlink(link)) continue;
      fs::create_symlink(file, link, ec);
      // A failure stops the loop; links already made for earlier names or targets stay.
      if (ec) return BusError{"org.freedesktop.DBus.Error.AccessDenied", ec.message()};
      changes.push_back({"symlink", link.string(), file.string()});
      record_("ENABLED " + name + " " + target);
    }
  }
  return std::nullopt;
}

void Manager::Finish(Unit& unit, SteadyTime now) {
  // due is cleared first because BeginStart below sets a new one for a queued start, which must
  // not be wiped afterwards.
  unit.due.reset();
  // A freezer transition is ended before the active state is looked at; FreezeUnit and ThawUnit
  // only begin one while no job is running.
  if (unit.freezer_state == "freezing" || unit.freezer_state == "thawing") {
    SetFreezer(unit, unit.freezer_state == "freezing" ? "frozen" : "running");
  } else if (unit.active_state == "activating") {
    // fail_start decides the outcome only here, after the start time, so a client sees activating
    // first.
    if (unit.script.fail_start) {
      SetState(unit, "failed", "failed");
    } else {
      SetState(unit, "active", "running");
    }
  } else if (unit.active_state == "deactivating") {
    SetState(unit, "inactive", "dead");
    // The start queued by StartUnit during deactivation begins once the unit is dead, with a new
    // due time counted from now.
    if (unit.start_queued) {
      unit.start_queued = false;
      BeginStart(unit, now);
    }
  }
}

void Manager::Advance(SteadyTime now) {
  for (auto& [name, unit] : units_) {
    // A queued start begun here with a nonzero start time is due after now and waits for a later
    // call.
    if (unit.due && *unit.due <= now) Finish(unit, now);
  }
}

std::optional<SteadyTime> Manager::NextDue() const {
  std::optional<SteadyTime> next;
  for (const auto& [name, unit] : units_) {
    // The earliest due time over all units; empty when no transition is in progress.
    if (unit.due && (!next || *unit.due < *next)) next = unit.due;
  }
  return next;
}

}  // namespace ardenkeep::systemd_standin

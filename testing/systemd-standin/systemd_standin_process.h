#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ardenkeep::fakes {
class TempDir;
}  // namespace ardenkeep::fakes

namespace ardenkeep::standin {

// Runs a private dbus-daemon with a system-bus configuration and the systemd stand-in on it for
// one test, and points DBUS_SYSTEM_BUS_ADDRESS at that bus while it lives (restored after), so
// sd_bus_open_system reaches the stand-in. Both are stopped when it is destroyed.
class SystemdStandinProcess {
 public:
  // True when dbus-daemon can be run on this machine; without it the tests skip.
  static bool BusDaemonAvailable();

  // `config` is the INI text of scripted units (README.md). Throws std::runtime_error when the
  // bus or the stand-in is not ready within 10 s.
  explicit SystemdStandinProcess(const std::string& config = "");
  ~SystemdStandinProcess();
  SystemdStandinProcess(const SystemdStandinProcess&) = delete;
  SystemdStandinProcess& operator=(const SystemdStandinProcess&) = delete;

  const std::string& bus_address() const { return bus_address_; }
  // The folder the stand-in finds unit files in.
  const std::string& unit_dir() const { return unit_dir_; }

  // Changes a unit's script or state while running ("start-ms", "active-state", ...); returns
  // once applied. Throws std::runtime_error when rejected or not applied within 5 s.
  void Set(const std::string& unit, const std::string& key, const std::string& value);
  // How the manager is on the bus: "serve", "leave" (the name given up) or "hang" (nothing
  // answered); returns once applied.
  void SetBus(const std::string& mode);

  std::vector<std::string> Records() const;
  std::vector<std::string> RecordsWith(const std::string& prefix) const;
  // Waits (bounded) until `record` is among the records; true when it is.
  bool WaitForRecord(const std::string& record,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  void Stop();
  void Control(const std::string& line);

  std::unique_ptr<fakes::TempDir> dir_;
  std::string unit_dir_;
  std::string record_path_;
  std::string control_path_;
  std::string bus_address_;
  std::string saved_address_;
  bool had_address_ = false;
  std::vector<std::string> control_lines_;
  int control_seq_ = 0;
  pid_t bus_pid_ = -1;
  pid_t standin_pid_ = -1;
};

}  // namespace ardenkeep::standin

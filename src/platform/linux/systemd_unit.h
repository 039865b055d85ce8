#pragma once

#include <optional>
#include <string>

namespace ardenkeep {

inline constexpr const char* kServiceName = "fTrvBackupMain";
inline constexpr const char* kServiceDescription = "Tarvick Ardenkeep";

struct UnitInstall {
  std::string unit_dir = "/etc/systemd/system";
  bool run_systemctl = true;  // false when the unit goes to a folder of the caller's choosing
  std::string executable;     // absolute path of this program
  std::string home;           // the --home folder the service runs with
  std::string environment_file = "/etc/ardenkeep/ardenkeep.env";
};

// The unit file; nullopt when systemd could not run the program from where it is (see
// InstallUnit's error).
std::optional<std::string> UnitFileText(const UnitInstall& install);
// Writes and enables the unit; on failure returns false with a message in `error`.
bool InstallUnit(const UnitInstall& install, std::string& error);
// Disables and removes the unit; a unit that is not installed is no error.
bool UninstallUnit(const UnitInstall& install, std::string& error);

}  // namespace ardenkeep

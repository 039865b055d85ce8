#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace ardenkeep {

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
// ExecStart's program word for `path`, quoted as systemd reads it; nullopt when systemd cannot
// run a program from that path (a quote, a backslash or a control character in it).
std::optional<std::string> ExecStartProgram(const std::string& path);
// A free-text setting's value (Description=) with its specifiers escaped; nullopt when it holds a
// control character, which would end the line and start a directive of its own.
std::optional<std::string> UnitTextValue(const std::string& text);

// Writes and enables the unit; on failure returns false with a message in `error`.
bool InstallUnit(const UnitInstall& install, std::string& error);
// Stops (as long as its stop takes), disables and removes the unit; a unit that is not
// installed is no error, and `absent` then says so.
bool UninstallUnit(const UnitInstall& install, bool& absent, std::string& error);

}  // namespace ardenkeep

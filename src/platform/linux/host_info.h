#pragma once

#include <string>

namespace ardenkeep {

// This machine's name as the reports carry it (TrimComputerName of the host name); empty when
// the system cannot tell.
std::string GetComputerNameText();

// Absolute path of the running executable; empty when it cannot be told.
std::string ExecutablePath();
// Its folder, ending in a separator.
std::string ExecutableFolder();
// The process's current folder; empty when it cannot be told.
std::string CurrentFolder();

}  // namespace ardenkeep

#pragma once

#include <string>

namespace ardenkeep {

// Absolute path of the running executable; empty when it cannot be told.
std::string ExecutablePath();
// Its folder, ending in a separator.
std::string ExecutableFolder();

}  // namespace ardenkeep

#pragma once

#include <string>

namespace ardenkeep {

// "a.b.c.d" from the build's project version.
std::string GetProgramVersion();

// This machine's name as the reports carry it: at most 15 characters, trailing blanks and
// control characters removed, empty when the platform cannot tell. Implemented by the platform
// layer; `TrimComputerName` is its platform-independent half.
std::string GetComputerNameText();
std::string TrimComputerName(const std::string& raw);

}  // namespace ardenkeep

#pragma once

#include <string>

namespace ardenkeep {

// "a.b.c.d" from the build's project version.
std::string GetProgramVersion();

// This machine's name as the reports carry it, from the name the platform tells: at most 15
// bytes in code page 949, cut between characters, trailing blanks and control characters removed
// (the platform layer's GetComputerNameText asks the system and applies this).
std::string TrimComputerName(const std::string& raw);

}  // namespace ardenkeep

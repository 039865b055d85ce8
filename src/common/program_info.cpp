#include "common/program_info.h"

namespace ardenkeep {

std::string GetProgramVersion() { return ARDENKEEP_VERSION_TEXT; }

std::string TrimComputerName(const std::string& raw) {
  std::string name = raw.substr(0, 15);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
  return name;
}

}  // namespace ardenkeep

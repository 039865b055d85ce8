#include <unistd.h>

#include "common/program_info.h"

namespace ardenkeep {

std::string GetComputerNameText() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return TrimComputerName(buf);
}

}  // namespace ardenkeep

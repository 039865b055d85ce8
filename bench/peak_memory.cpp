#include "bench/peak_memory.h"

#include <fstream>
#include <string>

namespace ardenkeep::bench {
namespace {

// A "Name:   N kB" line of /proc/self/status.
int64_t StatusKib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  return -1;
}

}  // namespace

PeakMemory::PeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current VmRSS
  start_kib_ = StatusKib("VmRSS");
}

int64_t PeakMemory::GrowthKib() const { return StatusKib("VmHWM") - start_kib_; }

}  // namespace ardenkeep::bench

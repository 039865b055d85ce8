#pragma once

#include <cstdint>

namespace ardenkeep::bench {

// How far the process's resident memory rises above where it stood at construction (the
// kernel's high-water mark is reset then), in KiB.
class PeakMemory {
 public:
  PeakMemory();
  int64_t GrowthKib() const;

 private:
  int64_t start_kib_;
};

}  // namespace ardenkeep::bench

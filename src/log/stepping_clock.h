#pragma once

#include <chrono>

#include "common/clock.h"

namespace ardenkeep::testing {

// A fake clock that moves on by `step` each time it is read, so consecutive log-file writes get
// consecutive keys, as they do in real time, unless a test sets the step to zero.
class SteppingClock : public FakeClock {
 public:
  using FakeClock::FakeClock;
  LocalTime LocalNow() override {
    const LocalTime now = FakeClock::LocalNow();
    Advance(step);
    return now;
  }
  std::chrono::milliseconds step{1};
};

}  // namespace ardenkeep::testing

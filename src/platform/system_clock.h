#pragma once

#include <chrono>
#include <optional>

#include "common/clock.h"

namespace ardenkeep {

// The machine's wall clock in local time, as the platform tells it (localtime_r on Linux,
// GetLocalTime on Windows).
LocalTime WallClockNow();

// The machine's clock in local time. Given a starting moment it pretends the wall clock read
// that moment when it was created and runs on from there (`ardenkeep run --now`).
class SystemClock : public Clock {
 public:
  explicit SystemClock(std::optional<LocalTime> start = std::nullopt);
  LocalTime LocalNow() override;
  std::chrono::milliseconds SteadyNow() override;
  void SleepFor(std::chrono::milliseconds duration) override;

 private:
  std::optional<LocalTime> start_;
  std::chrono::steady_clock::time_point origin_;
};

}  // namespace ardenkeep

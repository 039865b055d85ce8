#include "platform/system_clock.h"

#include <thread>

namespace ardenkeep {

SystemClock::SystemClock(std::optional<LocalTime> start)
    : start_(start), origin_(std::chrono::steady_clock::now()) {}

LocalTime SystemClock::LocalNow() {
  if (start_) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - origin_);
    return AddMilliseconds(*start_, elapsed.count());
  }
  return WallClockNow();
}

std::chrono::milliseconds SystemClock::SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace ardenkeep

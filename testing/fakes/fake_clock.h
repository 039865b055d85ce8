#pragma once

#include <chrono>
#include <deque>

#include "common/clock.h"

namespace ardenkeep::fakes {

// The Clock port for tests: set it and advance it; its sleeps advance it at once, so no test
// waits in real time.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start = {}, std::chrono::milliseconds step_per_read = {})
      : step(step_per_read), now_(start) {}

  LocalTime LocalNow() override {
    if (!readings.empty()) {
      now_ = readings.front();
      readings.pop_front();
    }
    const LocalTime now = now_;
    Advance(step);
    return now;
  }
  std::chrono::milliseconds SteadyNow() override { return steady_; }
  void SleepFor(std::chrono::milliseconds d) override { Advance(d); }

  void Set(const LocalTime& t) { now_ = t; }
  void Advance(std::chrono::milliseconds d) {
    steady_ += d;
    now_ = AddMilliseconds(now_, d.count());
  }

  // How far each LocalNow moves the clock on after answering. One millisecond gives
  // consecutive log-file writes consecutive keys, as real time does; zero keeps it still.
  std::chrono::milliseconds step{0};
  // Readings LocalNow hands out first, one a call; the clock then stays at the last of them,
  // so a test can tell which reading the code under test used for what.
  std::deque<LocalTime> readings;

 private:
  LocalTime now_;
  std::chrono::milliseconds steady_{0};
};

}  // namespace ardenkeep::fakes

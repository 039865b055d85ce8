#include "testing/fakes/fake_clock.h"

#include <gtest/gtest.h>

namespace ardenkeep::fakes {
namespace {

TEST(FakeClockTest, SleepAdvancesInstantly) {
  FakeClock clock(LocalTime{2024, 3, 15, 23, 59, 0, 0, 6});
  clock.SleepFor(std::chrono::minutes(2));
  EXPECT_EQ(FormatDateMinutes(clock.LocalNow()), "2024-03-16 00:01");
  EXPECT_EQ(clock.LocalNow().weekday, 7);
  EXPECT_EQ(clock.SteadyNow(), std::chrono::minutes(2));
}

// The log file keys its lines by the time of the write: with a step, consecutive reads differ.
TEST(FakeClockTest, StepMovesTheClockOnAfterEachReading) {
  FakeClock clock(LocalTime{2024, 3, 1, 9, 30, 0, 0, 6}, std::chrono::milliseconds(1));
  EXPECT_EQ(FormatLogKey(clock.LocalNow()), "2024-03-01 09:30:00 000");
  EXPECT_EQ(FormatLogKey(clock.LocalNow()), "2024-03-01 09:30:00 001");
  EXPECT_EQ(clock.SteadyNow(), std::chrono::milliseconds(2));
}

// The scheduler reads the clock several times a tick; queued readings show which it used.
TEST(FakeClockTest, ReadingsComeFirstAndTheLastOneStays) {
  FakeClock clock;
  clock.readings = {LocalTime{2024, 3, 11, 23, 59, 0, 0, 2}, LocalTime{2024, 3, 12, 0, 0, 0, 0, 3}};
  EXPECT_EQ(FormatDateMinutes(clock.LocalNow()), "2024-03-11 23:59");
  EXPECT_EQ(FormatDateMinutes(clock.LocalNow()), "2024-03-12 00:00");
  EXPECT_EQ(FormatDateMinutes(clock.LocalNow()), "2024-03-12 00:00");
}

}  // namespace
}  // namespace ardenkeep::fakes

#include "platform/system_clock.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

// The platform's broken-down time maps onto LocalTime field by field, with the weekday counted
// from Sunday = 1 on both platforms although the system calls count from 0.
TEST(SystemClock, TheWallClockReadsACalendarTimeWithItsWeekday) {
  const LocalTime t = WallClockNow();
  int year = 0, month = 0, day = 0;
  EXPECT_TRUE(ParseDate(FormatDate(t), year, month, day)) << FormatDate(t);
  EXPECT_GE(t.year, 2024);
  EXPECT_EQ(t.weekday, WeekdayOf(t.year, t.month, t.day));
  EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
              t.second < 61 && t.millisecond >= 0 && t.millisecond < 1000)
      << FormatLogKey(t);
}

}  // namespace
}  // namespace ardenkeep

/*
 * Tests the calendar helpers: the day-count round trip and weekdays over leap and century years,
 * carries across a year boundary in both directions, and the strict acceptance rules of the date
 * parsers.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

TEST(Calendar, DaysRoundTripAndWeekdays) {
  struct Case {
    int y, m, d, weekday;
  } cases[] = {{1970, 1, 1, 5}, {2024, 2, 29, 5}, {2024, 3, 15, 6},
               {2000, 3, 1, 4}, {1900, 3, 1, 5},  {2026, 12, 12, 7}};
  for (const auto& c : cases) {
    int y = 0, m = 0, d = 0;
    CivilFromDays(DaysFromCivil(c.y, c.m, c.d), y, m, d);
    // Packs each date into one yyyymmdd integer, so a single comparison covers year, month and
    // day.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    EXPECT_EQ(WeekdayOf(c.y, c.m, c.d), c.weekday) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(Calendar, AddMillisecondsCarriesAcrossDaysAndYears) {
  // 2023-12-31 was a Sunday, hence weekday 1.
  LocalTime t{2023, 12, 31, 23, 59, 59, 999, 1};
  const LocalTime next = AddMilliseconds(t, 1);
  EXPECT_EQ(FormatLogKey(next), "2024-01-01 00:00:00 000");
  EXPECT_EQ(next.weekday, 2);
  // Going back one millisecond borrows a day and a year, undoing the carry.
  EXPECT_EQ(FormatDateTime(AddMilliseconds(next, -1)), "2023-12-31 23:59:59");
}

TEST(Calendar, ParseDateAcceptsOnlyRealDatesInTheServiceFormat) {
  int y = 0, m = 0, d = 0;
  EXPECT_TRUE(ParseDate("2024-02-29", y, m, d));
  // The bad inputs fail for different reasons: a non-existent day, a wrong separator, an unpadded
  // month, the wrong length, and month 13.
  for (const char* bad : {"2023-02-29", "2024/02/28", "2024-2-28", "abc", "", "2024-13-01"})
    EXPECT_FALSE(ParseDate(bad, y, m, d)) << bad;
  LocalTime t;
  ASSERT_TRUE(ParseDateMinutes("2024-03-15 17:05", t));
  EXPECT_EQ(FormatDateMinutes(t), "2024-03-15 17:05");
  EXPECT_EQ(t.weekday, 6);
  EXPECT_FALSE(ParseDateMinutes("2024-03-15 24:00", t));
}

}  // namespace
}  // namespace ardenkeep

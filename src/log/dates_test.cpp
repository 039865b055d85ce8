/*
 * Checks that NormalizeDate rebuilds fixed positions and that ShiftDate does whole-day arithmetic
 * across month, year and leap-year boundaries, with its unchanged-text fallbacks.
 */
#include "log/dates.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

TEST(NormalizeDate, RebuildsTheSeparatorsAndKeepsOnlyTheDatePart) {
  struct Case {
    std::string text, normalized;
  } cases[] = {
      {"2024-01-10", "2024-01-10"},
      {"2024/01/10", "2024-01-10"},
      {"2024.01.10", "2024-01-10"},
      {"2024-01-10 13:45", "2024-01-10"},
      {"abc", "abc--"},
      {"", "--"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDate(c.text), c.normalized) << c.text;
}

TEST(ShiftDate, MovesByWholeDaysOrLeavesANonDateUnchanged) {
  struct Case {
    std::string text;
    int days;
    std::string shifted;
  } cases[] = {
      {"2024/01/10", -14, "2023-12-27"},
      {"abc", 5, "abc"},
      {"2024-03-01", -14, "2024-02-16"},  // leap February
      {"2023-03-01", -14, "2023-02-15"},
      {"2024-02-01", -30, "2024-01-02"},
      {"2024-01-31", -30, "2024-01-01"},
      {"2023-12-31", 1, "2024-01-01"},
      {"2024-01-10 13:45", 0, "2024-01-10"},
      {"2024-02-30", 1, "2024-02-30"},  // no such day
      {"2024-1-5", 1, "2024-1-5"},      // one-digit month and day are no date
      {"", -14, ""},
      {"9999-12-31", 1, "9999-12-31"},  // beyond what yyyy can hold
      {"0001-01-01", -1, "0001-01-01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShiftDate(c.text, c.days), c.shifted) << c.text << " " << c.days;
}

}  // namespace
}  // namespace ardenkeep

/*
 * Converts between calendar dates and a day count from 1970-01-01, derives weekdays, shifts local
 * times by days or milliseconds, and formats and strictly parses the service's date texts. Date
 * arithmetic always goes through the day count: AddMilliseconds carries whole days into AddDays,
 * which round-trips through DaysFromCivil and CivilFromDays and recomputes the weekday. The
 * parsers validate a date by that same round trip, so only real calendar dates pass.
 */
#include "common/clock.h"

#include <cstdio>

namespace ardenkeep {

// Howard Hinnant's civil-calendar algorithms: exact over the whole proleptic Gregorian range.
int64_t DaysFromCivil(int year, int month, int day) {
  // Counting years from March puts the leap day last. Traced for 1970-01-01: y=1969, era=4,
  // yoe=369, mp=10, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  // Shifts negative years before dividing, so the division floors instead of truncating toward
  // zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // The same floor for negative day counts; the inverse of the forward steps above.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int WeekdayOf(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, month, day);  // 1970-01-01 was a Thursday (5)
  // C++ % can be negative, so adding 7 makes it non-negative. The extra 4 maps day 0 to Thursday.
  // For day -1 (1969-12-31): -1+7+4=10, and 10%7 gives 3, so the function returns 4, Wednesday.
  const int64_t w = ((days % 7) + 7 + 4) % 7;            // 0 = Sunday
  return static_cast<int>(w) + 1;
}

LocalTime AddDays(const LocalTime& t, int64_t days) {
  LocalTime r = t;
  // Only the date fields change; the time of day is kept from `t`.
  CivilFromDays(DaysFromCivil(t.year, t.month, t.day) + days, r.year, r.month, r.day);
  r.weekday = WeekdayOf(r.year, r.month, r.day);
  return r;
}

LocalTime AddMilliseconds(const LocalTime& t, int64_t ms) {
  constexpr int64_t kDay = 86'400'000;
  // The whole time of day in milliseconds, plus `ms`; it may fall below 0 or pass a day.
  int64_t in_day = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.millisecond + ms;
  int64_t day_shift = in_day / kDay;
  in_day %= kDay;
  // Division truncates toward zero, so a negative remainder borrows a day. From 00:00:00.000 with
  // -1: in_day=-1, which becomes 86,399,999 with day_shift -1.
  if (in_day < 0) {
    in_day += kDay;
    --day_shift;
  }
  LocalTime r = AddDays(t, day_shift);
  r.millisecond = static_cast<int>(in_day % 1000);
  r.second = static_cast<int>(in_day / 1000 % 60);
  r.minute = static_cast<int>(in_day / 60'000 % 60);
  r.hour = static_cast<int>(in_day / 3'600'000);
  return r;
}

std::string FormatDate(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string FormatDateMinutes(const LocalTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return buf;
}

std::string FormatDateTime(const LocalTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatLogKey(const LocalTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

namespace {

// Reads `n` digits starting at `pos` without a bounds check, so callers check the length first;
// `value` may be partly set on failure.
bool Digits(const std::string& s, size_t pos, size_t n, int& value) {
  value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// An impossible day such as 2023-02-29 converts to 2023-03-01, so the round trip differs and the
// date is rejected.
bool ValidDate(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  int yy = 0, mm = 0, dd = 0;
  CivilFromDays(DaysFromCivil(y, m, d), yy, mm, dd);
  return yy == y && mm == m && dd == d;
}

}  // namespace

// The outputs are written only on success, so a failed parse leaves them unchanged.
bool ParseDate(const std::string& text, int& year, int& month, int& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int y = 0, m = 0, d = 0;
  if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d)) return false;
  if (!ValidDate(y, m, d)) return false;
  year = y;
  month = m;
  day = d;
  return true;
}

bool ParseDateMinutes(const std::string& text, LocalTime& out) {
  if (text.size() != 16 || text[10] != ' ' || text[13] != ':') return false;
  LocalTime t;
  int h = 0, mi = 0;
  if (!ParseDate(text.substr(0, 10), t.year, t.month, t.day)) return false;
  // Hours run 0..23, so "24:00" is refused; seconds and milliseconds keep LocalTime's zero
  // defaults.
  if (!Digits(text, 11, 2, h) || !Digits(text, 14, 2, mi) || h > 23 || mi > 59) return false;
  t.hour = h;
  t.minute = mi;
  // Set explicitly because the default weekday belongs to 1970-01-01.
  t.weekday = WeekdayOf(t.year, t.month, t.day);
  out = t;
  return true;
}

}  // namespace ardenkeep

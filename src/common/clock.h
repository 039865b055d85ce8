#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ardenkeep {

// A broken-down local time as the calendar shows it.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 5;  // 1 = Sunday ... 7 = Saturday
};

// Clock and calendar port. Every part of the program that reads the time or waits goes through
// it, so tests run on a fake clock and never sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock in local time; it may jump when the machine's time is set.
  virtual LocalTime LocalNow() = 0;
  // Milliseconds since a fixed point chosen by the clock (the machine's boot, say; a fake clock's
  // creation), so only differences between two readings mean anything. Monotonic: never goes
  // back and does not follow changes of the wall clock, which makes it the measure of timers
  // and time limits.
  virtual std::chrono::milliseconds SteadyNow() = 0;
  // Returns after `duration` has passed on this clock.
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);
// 1 = Sunday ... 7 = Saturday.
int WeekdayOf(int year, int month, int day);
// Same wall-clock time, shifted by whole days (weekday recomputed).
LocalTime AddDays(const LocalTime& t, int64_t days);
// Advances a local time by a duration, carrying into the date.
LocalTime AddMilliseconds(const LocalTime& t, int64_t ms);

// "yyyy-mm-dd"
std::string FormatDate(const LocalTime& t);
// "yyyy-mm-dd hh:nn"
std::string FormatDateMinutes(const LocalTime& t);
// "yyyy-mm-dd hh:nn:ss"
std::string FormatDateTime(const LocalTime& t);
// "yyyy-mm-dd hh:nn:ss zzz"
std::string FormatLogKey(const LocalTime& t);
// Parses "yyyy-mm-dd" (exactly that shape, a real calendar date). False otherwise.
bool ParseDate(const std::string& text, int& year, int& month, int& day);
// Parses "yyyy-mm-dd hh:mm" into a local time (seconds zero). False otherwise.
bool ParseDateMinutes(const std::string& text, LocalTime& out);

}  // namespace ardenkeep

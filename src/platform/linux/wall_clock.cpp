#include <time.h>

#include <chrono>

#include "platform/system_clock.h"

namespace ardenkeep {

LocalTime WallClockNow() {
  const auto now = std::chrono::system_clock::now();
  const time_t secs = std::chrono::system_clock::to_time_t(now);
  struct tm tm_local {};
  localtime_r(&secs, &tm_local);
  LocalTime t;
  t.year = tm_local.tm_year + 1900;
  t.month = tm_local.tm_mon + 1;
  t.day = tm_local.tm_mday;
  t.hour = tm_local.tm_hour;
  t.minute = tm_local.tm_min;
  t.second = tm_local.tm_sec;
  t.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  t.weekday = tm_local.tm_wday + 1;
  return t;
}

}  // namespace ardenkeep

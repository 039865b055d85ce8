#include <windows.h>

#include "platform/system_clock.h"

namespace ardenkeep {

LocalTime WallClockNow() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.millisecond = now.wMilliseconds;
  t.weekday = now.wDayOfWeek + 1;  // 0 = Sunday
  return t;
}

}  // namespace ardenkeep

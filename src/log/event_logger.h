#pragma once

#include <string>

namespace ardenkeep {

// What every job needs of the event log: record one event. Raises ArdenkeepError only when the
// log file cannot be written.
class EventLogger {
 public:
  virtual ~EventLogger() = default;
  virtual void LogEvent(const std::string& source, const std::string& text) = 0;
};

}  // namespace ardenkeep

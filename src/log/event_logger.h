#pragma once

#include <string>

namespace ardenkeep {

// What every job needs of the event log: record one event. Raises ArdenkeepError only when the
// log file cannot be written.
class EventLogger {
 public:
  virtual ~EventLogger() = default;
  virtual void LogEvent(const std::string& source, const std::string& text) = 0;
  // The same event with a detail that only the stderr echo carries (why a connect failed, say):
  // the table row and the file line hold the text alone, as every reader of them expects.
  // Loggers without an echo record the event alone.
  virtual void LogEventWithDetail(const std::string& source, const std::string& text,
                                  const std::string& /*detail*/) {
    LogEvent(source, text);
  }
};

// The whole event log as the service object and the scheduler use it.
class ProgramLog : public EventLogger {
 public:
  // One line in the log file, bypassing the database. Raises when the file cannot be written.
  virtual void WriteFileLog(const std::string& text) = 0;
  // Drops log-file lines older than 14 days, at most once a day.
  virtual void TrimFileLog(const std::string& today) = 0;
  // The per-tick purge: old event rows, or in file mode the whole log file every 30 days.
  // Never raises.
  virtual void PurgeProgramLog() = 0;
};

}  // namespace ardenkeep

#pragma once

#include <string>

namespace ardenkeep {

// What every job needs of the event log: record one event. Raises ArdenkeepError only when the
// log file cannot be written. It lives here, below every subsystem, so the SQL helpers can
// report through it without depending on the event log that itself writes through them.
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
  // A line for the journal alone (stderr), never an event: what an administrator needs to know
  // about a failure the work goes on after, such as a statement whose failure is ignored.
  // Loggers without an echo drop it.
  virtual void JournalLine(const std::string& /*text*/) {}
};

}  // namespace ardenkeep

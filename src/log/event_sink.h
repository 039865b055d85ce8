#pragma once

#include <string>

namespace ardenkeep {

// One event as the event log hands it to its sinks.
struct Event {
  std::string source = {};  // the database it concerns; "" for the service itself
  std::string text = {};
  // Only the echo carries it (why a connect failed, say): the table row and the file line hold
  // the text alone, as every reader of them expects.
  std::string detail = {};
  // The service cannot do its work at all, whatever the text says: the echo gives it failure
  // priority where the journal tells priorities apart.
  bool failure = false;
};

// A place the event log records events in: the event table, the log file, the stderr echo.
// Which sinks an event reaches, in which order, and which repeats are dropped is the event
// log's policy; a sink only records.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // False when the sink could not take the event, which then goes to the next one. Raises
  // ArdenkeepError when the event is lost: the sink was the last to try.
  virtual bool Record(const Event& event) = 0;
};

}  // namespace ardenkeep

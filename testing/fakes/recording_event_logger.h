#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "common/event_logger.h"

namespace ardenkeep::fakes {

// Records events in order; can be told to raise, as a log file that cannot be written does.
class RecordingEventLogger : public EventLogger {
 public:
  struct Event {
    std::string source, text;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  std::vector<std::string> details;  // the echo-only detail of every LogEventWithDetail
  std::string fail_on_text;          // LogEvent of this text raises

  void LogEvent(const std::string& source, const std::string& text) override {
    if (!fail_on_text.empty() && text.starts_with(fail_on_text))
      throw ArdenkeepError("Cannot write the log file");
    events.push_back({source, text});
  }
  void LogEventWithDetail(const std::string& source, const std::string& text,
                          const std::string& detail) override {
    details.push_back(detail);
    LogEvent(source, text);
  }
  std::vector<std::string> journal;  // every JournalLine
  void JournalLine(const std::string& text) override { journal.push_back(text); }
};

}  // namespace ardenkeep::fakes

#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "log/event_logger.h"

namespace ardenkeep::testing {

// Records events and log-file lines in order; the log file can be made unwritable.
class RecordingProgramLog : public ProgramLog {
 public:
  struct Event {
    std::string source, text;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  std::vector<std::string> file_lines;  // WriteFileLog
  bool file_fails = false;              // WriteFileLog raises, as an unwritable log file does

  void LogEvent(const std::string& source, const std::string& text) override {
    events.push_back({source, text});
  }
  void WriteFileLog(const std::string& text) override {
    if (file_fails) throw ArdenkeepError("Cannot write the log file");
    file_lines.push_back(text);
  }
  void TrimFileLog(const std::string&) override {}
  void PurgeProgramLog() override {}
};

}  // namespace ardenkeep::testing

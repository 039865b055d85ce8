#pragma once

#include <string>

#include "common/event_logger.h"

namespace ardenkeep {

// The whole event log as the service object and the scheduler use it.
class ProgramLog : public EventLogger {
 public:
  // An event that means the service cannot do its work at all: recorded as LogEventWithDetail
  // does, its echo at failure priority where the journal tells priorities apart.
  virtual void LogFailureWithDetail(const std::string& source, const std::string& text,
                                    const std::string& detail) {
    LogEventWithDetail(source, text, detail);
  }
  // One line in the log file, bypassing the database. Raises when the file cannot be written.
  virtual void WriteFileLog(const std::string& text) = 0;
  // Drops log-file lines older than 14 days, at most once a day.
  virtual void TrimFileLog(const std::string& today) = 0;
  // The per-tick purge: old event rows, or in file mode the whole log file every 30 days.
  // Never raises.
  virtual void PurgeProgramLog() = 0;
  // Waits until the log-file lines written so far are on the disk. Lines reach the file as they
  // are written, so a crash of the process loses none; this bounds what a power loss can take.
  // Never raises.
  virtual void FlushFileLog() = 0;
};

}  // namespace ardenkeep

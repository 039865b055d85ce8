#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "common/event_logger.h"
#include "monitor/report_sender.h"

namespace ardenkeep::testing {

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
};

// Records reports in order; can be told to raise, as a failed send does.
class RecordingReportSender : public ReportSender {
 public:
  struct Report {
    std::string kind, customer_code, computer_name, database, result_code, command_code;
    bool operator==(const Report&) const = default;
  };
  std::vector<Report> reports;
  bool fail = false;

  void SendReport(const std::string& kind, const std::string& customer_code,
                  const std::string& computer_name, const std::string& database,
                  const std::string& result_code, const std::string& command_code) override {
    if (fail) throw ArdenkeepError("HTTP/1.1 500 Internal Server Error");
    reports.push_back({kind, customer_code, computer_name, database, result_code, command_code});
  }
};

}  // namespace ardenkeep::testing

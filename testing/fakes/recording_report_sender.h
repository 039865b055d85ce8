/*
 * A ReportSender double that keeps each report's six fields in one comparable struct, so a test
 * can check the whole list of sends with a single ==, or set fail to make every send throw.
 */
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "monitor/report_sender.h"

namespace ardenkeep::fakes {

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
    // The throw comes before the push, so a failed send leaves reports unchanged.
    if (fail) throw ArdenkeepError("HTTP/1.1 500 Internal Server Error");
    reports.push_back({kind, customer_code, computer_name, database, result_code, command_code});
  }
};

}  // namespace ardenkeep::fakes

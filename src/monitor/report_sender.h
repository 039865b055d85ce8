#pragma once

#include <string>

namespace ardenkeep {

// What the backup, housekeeping and KeyPart jobs need of the monitoring channel: one report.
// Never raises: a report the monitoring server does not take is lost (with one diagnostics
// line), so the work that reports goes on whatever state that server is in.
class ReportSender {
 public:
  virtual ~ReportSender() = default;
  virtual void SendReport(const std::string& kind, const std::string& customer_code,
                          const std::string& computer_name, const std::string& database,
                          const std::string& result_code, const std::string& command_code) = 0;
};

}  // namespace ardenkeep

#pragma once

#include <string>

namespace ardenkeep {

// What the backup, housekeeping and KeyPart jobs need of the monitoring channel: one report.
// Sending may raise ArdenkeepError (a failed HTTP post, a socket write error); callers let it
// through to the tick's guard.
class ReportSender {
 public:
  virtual ~ReportSender() = default;
  virtual void SendReport(const std::string& kind, const std::string& customer_code,
                          const std::string& computer_name, const std::string& database,
                          const std::string& result_code, const std::string& command_code) = 0;
};

}  // namespace ardenkeep

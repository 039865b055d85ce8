#pragma once

#include <optional>
#include <string>

#include "monitor/monitor_http.h"

namespace ardenkeep {

// The values of one report, as the sender passes them (program texts).
struct Report {
  std::string kind;
  std::string customer_code;
  std::string computer_name;
  std::string database;
  std::string result_code;
  std::string command_code;
};

// A report as one line of the socket protocol (without the CR LF the sender appends).
struct SocketReportLine {
  std::string line;
  bool wants_reply = false;  // kCommandReport goes out as a request with reply
};

// A report as an HTTP form: endpoint path and encoded fields in order.
struct ReportForm {
  std::string endpoint;
  FormFields fields;
};

// Form-value encoding of a byte string (code page 949 text), up to its first NUL byte: letters,
// digits and ! $ ' ( ) * - . @ _ stay, a blank becomes '+', every other byte becomes '%' and two
// uppercase hexadecimal digits.
std::string UrlEncodeText(const std::string& bytes);

// The line of a report kind, or nullopt for a kind that sends nothing. kJobReport and
// kKeyPartReport trim only the customer code and the computer name; kCommandReport trims all of its
// values.
std::optional<SocketReportLine> BuildSocketReportLine(const Report& report);

// The form of a report kind, or nullopt for a kind that sends nothing. Every value from the
// report is trimmed, and every value is encoded from its code page 949 bytes.
std::optional<ReportForm> BuildReportForm(const Report& report);

}  // namespace ardenkeep

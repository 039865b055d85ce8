/*
 * Turns a report into the line of the socket protocol or the fields of an HTTP form, and provides
 * the byte encoding of form values. The kind is compared exactly against the report codes. The job
 * and KeyPart kinds share one shape that differs only by its tag; the command kind has its own
 * shape; any other kind yields nullopt. The socket line is built from program text as given,
 * trimming only some values. Each form value is trimmed, converted to code page 949 and then
 * percent-encoded byte by byte.
 */
#include "monitor/report_format.h"

#include <cstring>

#include "common/text.h"
#include "common/text_codec.h"
#include "monitor/report_codes.h"

namespace ardenkeep {
namespace {

bool StaysUnencoded(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // The NUL check matters because strchr also finds the terminating NUL of its set, so c == 0
  // would otherwise count as a kept byte.
  return c != '\0' && std::strchr("!$'()*-.@_", c) != nullptr;
}

// The job and KeyPart kinds share one socket line shape and one endpoint; they differ in their
// tag.
const char* StatusTag(const std::string& kind) {
  // Exact comparison: " 2" or "2 " gives nullptr, so such a report sends nothing.
  if (kind == kJobReport) return "ER";
  if (kind == kKeyPartReport) return "KX";
  return nullptr;
}

}  // namespace

std::string UrlEncodeText(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Stops at the first NUL; "ab\0c" encodes as "ab".
    if (c == 0) break;
    if (StaysUnencoded(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, then low: byte 0x3A gives "%3A".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Field order is tag, customer code, database, result code, computer name; the line is not a
// request with a reply.
std::optional<SocketReportLine> BuildSocketReportLine(const Report& r) {
  if (const char* tag = StatusTag(r.kind)) {
    // The database and the result code go out as the sender gave them.
    return SocketReportLine{std::string("ATB||") + tag + "||" + TrimControls(r.customer_code) +
                                "||" + r.database + "||" + r.result_code + "||" +
                                TrimControls(r.computer_name) + "||ATB",
                            false};
  }
  // Only the customer, command and result codes go out, each trimmed; database and computer name
  // are dropped, and this kind asks for a reply.
  if (r.kind == kCommandReport) {
    return SocketReportLine{"TXE||NB||" + TrimControls(r.customer_code) + "||" +
                                TrimControls(r.command_code) + "||" + TrimControls(r.result_code) +
                                "||TXE",
                            true};
  }
  return std::nullopt;
}

std::optional<ReportForm> BuildReportForm(const Report& r) {
  auto value = [](const std::string& text) {
    // Trimming comes before the conversion, so stray blanks and controls never reach the encoded
    // bytes.
    return UrlEncodeText(Utf8ToCp949(TrimControls(text)));
  };
  // Job and KeyPart outcomes post to one endpoint with the same five fields; only SORT tells them
  // apart.
  if (const char* tag = StatusTag(r.kind)) {
    return ReportForm{"/API/BK_SendError.php",
                      {{"SORT", value(tag)},
                       {"ID", value(r.customer_code)},
                       {"DATABASE", value(r.database)},
                       {"ERROR", value(r.result_code)},
                       {"PCNAME", value(r.computer_name)}}};
  }
  // ITEM is always "NB"; an empty command code still sends COMMD as an empty field.
  if (r.kind == kCommandReport) {
    return ReportForm{"/API/BK_TxCommandAndError.php",
                      {{"ITEM", value("NB")},
                       {"ID", value(r.customer_code)},
                       {"COMMD", value(r.command_code)},
                       {"ERROR", value(r.result_code)}}};
  }
  return std::nullopt;
}

}  // namespace ardenkeep

// TdMFunc: the monitoring channel (probe the server, send reports over the socket or HTTP).
#include "monitor/monitor_channel.h"

#include <exception>
#include <utility>

#include "common/error.h"
#include "common/text_codec.h"
#include "monitor/host_names.h"
#include "monitor/report_format.h"

namespace ardenkeep {
namespace {

// The probe line as the server reads it once SocketExchange has appended CR LF.
constexpr char kProbeRequest[] = "012PNG*013PNG";
constexpr char kProbePrefix[] = "012PNG";
constexpr char kProbeSuffix[] = "013PNG";
// SocketExchange and SocketSend append this to every line before it is encoded and sent.
constexpr char kLineEnd[] = "\r\n";

// The host settings may carry a port for HTTP; name resolution wants the bare host.
std::string WithoutPort(const std::string& host) {
  // Only a run of digits after the last colon counts as a port: "host:8080" gives "host", while
  // "host:" and "host:ab" come back unchanged.
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || colon + 1 == host.size()) return host;
  for (size_t i = colon + 1; i < host.size(); ++i) {
    if (host[i] < '0' || host[i] > '9') return host;
  }
  return host.substr(0, colon);
}

// Exactly "012PNG", then "1", then "013PNG" at the very end; nothing is trimmed, so a reply with
// a line end is refused.
bool IsProbeAccepted(const std::string& reply) {
  const std::string prefix = kProbePrefix;
  const std::string suffix = kProbeSuffix;
  // BUSY is refused first, and any reply shorter than 13 bytes (6 + 1 + 6) is refused too, the
  // empty reply included.
  if (reply == "BUSY") return false;
  if (reply.size() < prefix.size() + 1 + suffix.size()) return false;
  // The bytes between the "1" and the suffix are not checked, so "012PNG1-x-013PNG" passes.
  return reply.compare(0, prefix.size(), prefix) == 0 && reply[prefix.size()] == '1' &&
         reply.compare(reply.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// settings_ holds its own copy of settings.Monitor, so later changes to the Settings object do not
// reach the channel; values_ is shared, and the probe writes to it.
TdMFunc::TdMFunc(ProcessValues& values, const Settings& settings, Network& network,
                 MonitorHttp& http, SocketTimeouts timeouts, std::ostream* diagnostics)
    : values_(values),
      settings_(settings.Monitor),
      network_(network),
      http_(http),
      timeouts_(timeouts),
      diagnostics_(diagnostics) {}

std::string TdMFunc::ResolveHost(const std::string& host) {
  // An empty host causes no lookup, so an unset FallbackHost costs nothing.
  if (host.empty()) return "";
  return network_.ResolveIpv4(host);
}

std::string TdMFunc::ResolveServerAddress() {
  // FallbackHost is looked up only when VendorHost is unset or does not resolve.
  std::string ip = ResolveHost(WithoutPort(settings_.VendorHost));
  if (!ip.empty()) return ip;
  return ResolveHost(WithoutPort(settings_.FallbackHost));
}

bool TdMFunc::ProbeServer() {
  // Only the HTTP mode probes by HTTP; every other mode resolves an address and probes over the
  // socket, even a mode that reports by HTTP.
  if (values_.TransportMode == kHttpTransport) return HttpProbe();
  // Stored even when empty, so later socket calls find no address and return kSocketConnectFailed
  // without connecting.
  values_.MonitorServerIp = ResolveServerAddress();
  if (values_.MonitorServerIp.empty()) return false;
  return SocketProbe(settings_.MonitorPort);
}

bool TdMFunc::SocketProbe(int port) {
  // SocketExchange replaces this with the reply only on kSocketDone; on any other status the &&
  // stops before the reply is checked.
  std::string request = kProbeRequest;
  return SocketExchange(request, port) == kSocketDone && IsProbeAccepted(request);
}

bool TdMFunc::HttpProbe() {
  // An unusable VendorHost gives an empty URL, so the probe is false and no request is made.
  const std::string url = VendorUrl("/isValidServer.php");
  if (url.empty()) return false;
  try {
    // The decoded body must be exactly "1"; a body of "1\r\n" is refused.
    return HttpGetText(url) == "1";
  } catch (const ArdenkeepError&) {
    return false;
  }
}

int TdMFunc::SocketExchange(std::string& request, int port) {
  // The line end goes on before the address check, so the caller's text carries it whatever the
  // outcome.
  request += kLineEnd;
  // Without an address there is nothing to connect to.
  if (values_.MonitorServerIp.empty()) return kSocketConnectFailed;
  std::string reply;
  const int status = network_.Exchange(values_.MonitorServerIp, port, Utf8ToCp949(request), reply,
                                       timeouts_.exchange_stream, timeouts_.exchange_reply);
  if (status == kSocketDone) {
    // Everything from the first NUL onward is dropped before decoding: "OK\0junk" becomes "OK".
    const size_t nul = reply.find('\0');
    if (nul != std::string::npos) reply.resize(nul);
    request = Cp949ToUtf8(reply);
  }
  return status;
}

int TdMFunc::SocketSend(std::string& text, int port) {
  text += kLineEnd;
  if (values_.MonitorServerIp.empty()) return kSocketConnectFailed;
  return network_.Send(values_.MonitorServerIp, port, Utf8ToCp949(text), timeouts_.send_stream);
}

// The body is decoded from code page 949 to UTF-8 before it is returned.
std::string TdMFunc::HttpGetText(const std::string& url) { return Cp949ToUtf8(http_.Get(url)); }

std::string TdMFunc::DownloadFile(const std::string& url, const BodySink& sink,
                                  std::chrono::milliseconds deadline) {
  // No decoding here, because the pieces are file bytes and reach the sink as they arrive.
  return http_.GetInto(url, sink, deadline);
}

std::string TdMFunc::HttpPostForm(const std::string& url, const FormFields& fields) {
  FormFields wire;
  wire.reserve(fields.size());
  // Names and values are encoded and the answer is decoded, so callers deal only in UTF-8.
  for (const auto& [name, value] : fields) wire.emplace_back(Utf8ToCp949(name), Utf8ToCp949(value));
  return Cp949ToUtf8(http_.PostForm(url, wire));
}

std::string TdMFunc::VendorUrl(const std::string& path) const {
  // The check runs on every call, so a bad VendorHost blocks each URL built from it.
  if (!IsHostWithOptionalPort(settings_.VendorHost)) return "";
  return "http://" + settings_.VendorHost + path;
}

void TdMFunc::SendReport(const std::string& kind, const std::string& customer_code,
                         const std::string& computer_name, const std::string& database,
                         const std::string& result_code, const std::string& command_code) {
  // Without a customer code nothing is probed or sent, and MonitorReachable keeps its last value.
  if (customer_code.empty()) return;
  // A monitoring server in trouble must never stop the work being reported: whatever fails here
  // loses this one report, as an unreachable server would, and the caller goes on.
  try {
    values_.MonitorReachable = false;  // stays so when the probe raises
    values_.MonitorReachable = ProbeServer();
    if (!values_.MonitorReachable) return;
    // Only the socket mode sends a line; every other mode posts a form, whichever way it probed.
    if (values_.TransportMode == kSocketTransport) {
      SocketReport(kind, customer_code, computer_name, database, result_code, command_code);
    } else {
      HttpReport(kind, customer_code, computer_name, database, result_code, command_code);
    }
  } catch (const std::exception& e) {
    // std::exception covers ArdenkeepError as well as library errors, so the line reads like
    // "ardenkeep: report lost: 2/002 for Db: HTTP request to ... failed ...".
    if (diagnostics_ == nullptr) return;
    *diagnostics_ << "ardenkeep: report lost: " << kind << "/" << result_code
                  << (database.empty() ? "" : " for " + database) << ": " << e.what() << std::endl;
  }
}

void TdMFunc::SocketReport(const std::string& kind, const std::string& customer_code,
                           const std::string& computer_name, const std::string& database,
                           const std::string& result_code, const std::string& command_code) {
  const auto line = BuildSocketReportLine(
      {kind, customer_code, computer_name, database, result_code, command_code});
  // When no line can be built from these fields, nothing is sent.
  if (!line) return;
  // Reports are fire-and-forget: a refused connection or a missing reply loses the report.
  std::string text = line->line;
  // The reply that SocketExchange reads is discarded, and so are both statuses.
  if (line->wants_reply) {
    SocketExchange(text, settings_.MonitorPort);
  } else {
    SocketSend(text, settings_.MonitorPort);
  }
}

void TdMFunc::HttpReport(const std::string& kind, const std::string& customer_code,
                         const std::string& computer_name, const std::string& database,
                         const std::string& result_code, const std::string& command_code) {
  const auto form =
      BuildReportForm({kind, customer_code, computer_name, database, result_code, command_code});
  if (!form) return;
  const std::string url = VendorUrl(form->endpoint);
  // An unusable VendorHost drops the report quietly; a failed post raises into SendReport, which
  // writes the diagnostics line.
  if (url.empty()) return;
  HttpPostForm(url, form->fields);
}

}  // namespace ardenkeep

// TdMFunc: the monitoring channel (probe the server, send reports over the socket or HTTP).
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "common/process_values.h"
#include "common/settings_value.h"
#include "monitor/file_downloader.h"
#include "monitor/monitor_http.h"
#include "monitor/monitor_probe.h"
#include "monitor/network.h"
#include "monitor/report_sender.h"

namespace ardenkeep {

// Time limits of the socket protocol. The defaults are the service's; tests pass short ones.
struct SocketTimeouts {
  std::chrono::milliseconds exchange_stream{10000};  // writing a request, reading its reply
  std::chrono::milliseconds exchange_reply{10000};   // waiting for the reply to begin
  std::chrono::milliseconds send_stream{2000};       // writing a line that gets no reply
};

// The monitoring channel: transport choice, reachability probe, the raw socket and HTTP
// exchanges, and the reports built on them. Texts are program texts (UTF-8); they cross the wire
// as code page 949 bytes. One call at a time: the start handler and the tick never overlap.
class TdMFunc : public ReportSender, public MonitorProbe, public FileDownloader {
 public:
  // `diagnostics` gets one line for each report that is lost to a failure (stderr in the
  // service: the journal); none when null. The monitor settings are taken as `settings` holds
  // them here.
  TdMFunc(ProcessValues& values, const Settings& settings, Network& network, MonitorHttp& http,
          SocketTimeouts timeouts = {}, std::ostream* diagnostics = nullptr);

  // Dotted IPv4 text of the first address of `host`; empty text when it does not resolve or no
  // host is given.
  std::string ResolveHost(const std::string& host);
  // VendorHost, else FallbackHost (each without a ":port" suffix).
  std::string ResolveServerAddress();

  // HttpProbe in transport mode kHttpTransport; otherwise resolves MonitorServerIp and runs
  // SocketProbe on the monitoring port. A socket write error reaches the caller; whatever happens
  // after the request went out (a reset, a close) is judged as the reply it left.
  bool ProbeServer() override;
  bool SocketProbe(int port);
  // Never raises: any failed request means not reachable.
  bool HttpProbe();

  // CR LF is appended to `request`; on kSocketDone it is replaced by the reply (cut at the first
  // NUL). Returns kSocketDone, kSocketConnectFailed or kSocketNoReply.
  int SocketExchange(std::string& request, int port);
  // CR LF is appended to `text`. Returns kSocketDone or kSocketConnectFailed.
  int SocketSend(std::string& text, int port);

  // Raises ArdenkeepError when the request fails.
  std::string HttpGetText(const std::string& url);
  // The body goes to `sink` as it arrives; the caller writes it where it belongs.
  std::string DownloadFile(const std::string& url, const BodySink& sink,
                           std::chrono::milliseconds deadline) override;
  // Raises ArdenkeepError when the request fails.
  std::string HttpPostForm(const std::string& url, const FormFields& fields);

  // "http://" + VendorHost + path, or empty text when VendorHost is not a plain "host" or
  // "host:port" (none configured included), so nothing else can be smuggled into the URL.
  std::string VendorUrl(const std::string& path) const override;

  // Fire-and-forget: probes first (storing MonitorReachable), then sends by socket line in mode
  // "1" and by HTTP form otherwise. Never raises: a report that a failure stops (socket error,
  // failed post, time-out) is lost like one to an unreachable server, with one diagnostics line.
  void SendReport(const std::string& kind, const std::string& customer_code,
                  const std::string& computer_name, const std::string& database,
                  const std::string& result_code, const std::string& command_code) override;
  void SocketReport(const std::string& kind, const std::string& customer_code,
                    const std::string& computer_name, const std::string& database,
                    const std::string& result_code, const std::string& command_code);
  void HttpReport(const std::string& kind, const std::string& customer_code,
                  const std::string& computer_name, const std::string& database,
                  const std::string& result_code, const std::string& command_code);

 private:
  ProcessValues& values_;
  MonitorSettings settings_;
  Network& network_;
  MonitorHttp& http_;
  SocketTimeouts timeouts_;
  std::ostream* diagnostics_;
};

}  // namespace ardenkeep

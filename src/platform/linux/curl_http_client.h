#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "monitor/http_client.h"

namespace ardenkeep {

// The service's HTTP time limits.
inline constexpr std::chrono::milliseconds kHttpConnectLimit{3000};
// Once connected, no bytes moving either way for this long ends the request.
inline constexpr std::chrono::milliseconds kHttpIdleLimit{3000};
// The whole of a GET or form post (the probe, a report): a server that keeps dripping bytes
// must not hold the start or a tick for longer than this.
inline constexpr std::chrono::milliseconds kHttpRequestDeadline = std::chrono::seconds(10);
// The whole of a download, which carries an executable rather than a short answer.
inline constexpr std::chrono::milliseconds kHttpDownloadDeadline = std::chrono::minutes(10);

// Time limits of an HTTP request. The defaults are the service's; tests pass short ones.
struct HttpTimeouts {
  std::chrono::milliseconds connect = kHttpConnectLimit;
  std::chrono::milliseconds idle = kHttpIdleLimit;
  std::chrono::milliseconds request = kHttpRequestDeadline;
  std::chrono::milliseconds download = kHttpDownloadDeadline;
};

// The monitoring channel's HTTP client on libcurl. Every request uses a fresh connection, sends
// Accept "text/html, */*" and the client's User-Agent, never follows redirects and never goes
// through a proxy. Requests without a form carry the client's request content type, which a
// form post replaces with its multipart type for the requests after it.
class CurlHttpClient : public HttpClient {
 public:
  // Longest body that Get and PostForm hold in memory; a longer one fails the request.
  static constexpr size_t kMaxBodyBytes = 1 << 20;

  explicit CurlHttpClient(HttpTimeouts timeouts = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::string Get(const std::string& url) override;
  // Writes to a temporary file beside the target and renames it into place only after a complete
  // transfer, so a failed download leaves the old file and a half-written one is never seen.
  bool Download(const std::string& url, const std::string& target) override;
  std::string PostForm(const std::string& url, const FormFields& fields) override;

 private:
  HttpTimeouts timeouts_;
  std::string request_content_type_ = "application/json;charset=euc-kr";
};

}  // namespace ardenkeep

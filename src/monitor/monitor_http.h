#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "net/http.h"

namespace ardenkeep {

// Field name and value of a multipart form, in the order they go out.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Longest body that an HTTP GET or form post holds in memory; a longer one fails the request.
inline constexpr size_t kMaxHttpBodyBytes = 1 << 20;

// The service's HTTP time limits.
inline constexpr std::chrono::milliseconds kHttpConnectLimit{3000};
// Once connected, no bytes moving either way for this long ends the request.
inline constexpr std::chrono::milliseconds kHttpIdleLimit{3000};
// The whole of a GET or form post (the probe, a report): a server that keeps dripping bytes
// must not hold the start or a tick for longer than this.
inline constexpr std::chrono::milliseconds kHttpRequestDeadline = std::chrono::seconds(10);

// Time limits of the channel's requests. The defaults are the service's; tests pass short ones.
struct HttpTimeouts {
  std::chrono::milliseconds connect = kHttpConnectLimit;
  std::chrono::milliseconds idle = kHttpIdleLimit;
  // A GET or form post; a body streamed by GetInto has its caller's deadline instead.
  std::chrono::milliseconds request = kHttpRequestDeadline;
};

// The channel's own headers. Requests without a form carry kHttpRequestContentType until a form
// post replaces it with its multipart type for the requests after it.
inline constexpr char kHttpUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr char kHttpAccept[] = "text/html, */*";
inline constexpr char kHttpRequestContentType[] = "application/json;charset=euc-kr";

// The monitoring channel's requests over an HttpClient. Every request sends the channel's
// User-Agent, Accept and Content-Type. Bodies and form values are bytes, passed unchanged. A
// request fails when the connection cannot be made in time, when no data moves for the idle
// limit, or when the answer's status is not a success (2xx).
class MonitorHttp {
 public:
  explicit MonitorHttp(HttpClient& client, HttpTimeouts timeouts = {})
      : client_(client), timeouts_(timeouts) {}

  // The body of a GET. A failed request raises ArdenkeepError.
  std::string Get(const std::string& url);

  // GETs `url` and hands the body to `sink` as it arrives, so a body of any size is never held
  // whole. The request ends at `deadline` after it began, however slowly the server keeps
  // sending. Empty text when the answer had a 2xx status and its whole body went to the sink;
  // otherwise why not, in a few words. Raises ArdenkeepError only when the client itself
  // cannot be set up.
  std::string GetInto(const std::string& url, const BodySink& sink,
                      std::chrono::milliseconds deadline);

  // POSTs a multipart/form-data body with one text part per field, each part carrying only its
  // Content-Disposition. Returns the response body; a failed request raises ArdenkeepError.
  std::string PostForm(const std::string& url, const FormFields& fields);

 private:
  // Failure text of a request, or empty text when it had a 2xx answer whose body went to `sink`.
  std::string Run(HttpRequest request, const BodySink& sink, std::chrono::milliseconds deadline);
  // The body of a request whose answer is held in memory; raises when it fails.
  std::string Text(HttpRequest request);

  HttpClient& client_;
  HttpTimeouts timeouts_;
  std::string request_content_type_ = kHttpRequestContentType;
};

// The multipart/form-data body of `fields` between lines of `boundary`, one part per field with
// only its Content-Disposition.
std::string MultipartForm(const FormFields& fields, const std::string& boundary);
// A random boundary that no value holds, so no value can end its part early.
std::string FormBoundary(const FormFields& fields);

}  // namespace ardenkeep

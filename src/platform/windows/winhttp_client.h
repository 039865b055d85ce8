#pragma once

#include <chrono>
#include <string>

#include "monitor/http_client.h"
#include "platform/channel_limits.h"

namespace ardenkeep {

// The monitoring channel's HTTP client on WinHTTP. Every request uses a fresh session and
// connection, sends Accept "text/html, */*" and the client's User-Agent, never follows
// redirects, keeps no cookies and never goes through a proxy. Requests without a form carry the
// client's request content type, which a form post replaces with its multipart type for the
// requests after it. The limits are the Linux client's: a connect limit, an idle limit on every
// wait for data, a deadline on the whole request, and kMaxHttpBodyBytes for a body held in
// memory; a body shorter than its Content-Length fails the request. One difference: the head of
// an answer must arrive whole within the idle limit, since WinHTTP bounds that wait as one.
class WinHttpClient : public HttpClient {
 public:
  explicit WinHttpClient(HttpTimeouts timeouts = {});

  std::string Get(const std::string& url) override;
  std::string GetInto(const std::string& url, const BodySink& sink,
                      std::chrono::milliseconds deadline) override;
  std::string PostForm(const std::string& url, const FormFields& fields) override;

 private:
  HttpTimeouts timeouts_;
  std::string request_content_type_ = kHttpRequestContentType;
};

}  // namespace ardenkeep

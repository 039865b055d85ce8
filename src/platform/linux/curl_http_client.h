#pragma once

#include <string>

#include "monitor/http_client.h"
#include "platform/channel_limits.h"

namespace ardenkeep {

// The monitoring channel's HTTP client on libcurl. Every request uses a fresh connection, sends
// Accept "text/html, */*" and the client's User-Agent, never follows redirects and never goes
// through a proxy. Requests without a form carry the client's request content type, which a
// form post replaces with its multipart type for the requests after it.
class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(HttpTimeouts timeouts = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::string Get(const std::string& url) override;
  std::string GetInto(const std::string& url, const BodySink& sink,
                      std::chrono::milliseconds deadline) override;
  std::string PostForm(const std::string& url, const FormFields& fields) override;

 private:
  HttpTimeouts timeouts_;
  std::string request_content_type_ = kHttpRequestContentType;
};

}  // namespace ardenkeep

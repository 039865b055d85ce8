#pragma once

#include "net/http.h"

namespace ardenkeep {

// The HttpClient on libcurl. Every request uses a fresh connection, never follows redirects and
// never goes through a proxy; only http and https are spoken. A body goes out with its
// Content-Length, never waiting for a "100 Continue" - except in a request signed with SigV4,
// where libcurl's own Expect and Accept stay (libcurl would sign their removal as headers), so
// a storage server may refuse an upload before its body is sent.
class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResult Send(const HttpRequest& request, const BodySink& sink,
                  const HeadCheck& check = nullptr) override;
};

}  // namespace ardenkeep

#pragma once

#include "net/http.h"

namespace ardenkeep {

// The HttpClient on WinHTTP. Every request uses a fresh session and connection, never follows
// redirects, keeps no cookies and never goes through a proxy; only http and https are spoken. The
// limits are kept as the Linux client keeps them: the connect limit, the stall limit on every
// wait for data, the whole request's limit; a body shorter than its Content-Length fails the
// request. One difference: the head of an answer must arrive whole within the stall limit, since
// WinHTTP bounds that wait as one.
class WinHttpClient : public HttpClient {
 public:
  HttpResult Send(const HttpRequest& request, const BodySink& sink,
                  const HeadCheck& check = nullptr) override;
};

}  // namespace ardenkeep

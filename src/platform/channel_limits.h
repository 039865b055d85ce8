#pragma once

#include <chrono>
#include <cstddef>

namespace ardenkeep {

// What the monitoring channel's adapters keep to on every platform, so a Windows build and a
// Linux build wait, cut and identify themselves alike.

// At most this many reply bytes are taken from one socket exchange; the reply protocol is one
// short line, so anything longer is cut rather than buffered.
inline constexpr size_t kMaxSocketReplyBytes = 64 * 1024;

// The largest datagram taken in answer to a UDP request (the most a UDP datagram can carry).
inline constexpr size_t kMaxDatagramBytes = 65535;

// Longest body that an HTTP GET or form post holds in memory; a longer one fails the request.
inline constexpr size_t kMaxHttpBodyBytes = 1 << 20;

// The service's HTTP time limits.
inline constexpr std::chrono::milliseconds kHttpConnectLimit{3000};
// Once connected, no bytes moving either way for this long ends the request.
inline constexpr std::chrono::milliseconds kHttpIdleLimit{3000};
// The whole of a GET or form post (the probe, a report): a server that keeps dripping bytes
// must not hold the start or a tick for longer than this.
inline constexpr std::chrono::milliseconds kHttpRequestDeadline = std::chrono::seconds(10);

// Time limits of an HTTP request. The defaults are the service's; tests pass short ones.
struct HttpTimeouts {
  std::chrono::milliseconds connect = kHttpConnectLimit;
  std::chrono::milliseconds idle = kHttpIdleLimit;
  // A GET or form post; a body streamed by GetInto has its caller's deadline instead.
  std::chrono::milliseconds request = kHttpRequestDeadline;
};

// The HTTP client's own headers. Requests without a form carry kHttpRequestContentType until a
// form post replaces it with its multipart type for the requests after it.
inline constexpr char kHttpUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr char kHttpAccept[] = "text/html, */*";
inline constexpr char kHttpRequestContentType[] = "application/json;charset=euc-kr";

}  // namespace ardenkeep

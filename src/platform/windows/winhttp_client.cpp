#include "platform/windows/winhttp_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "common/error.h"
#include "platform/windows/wide_text.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Takes the body piece by piece; a non-empty answer is why it could not, and ends the request.
using Sink = std::function<std::string(const char* data, size_t size)>;

struct InternetCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// One request as it goes out: the verb, its Content-Type, the body.
struct Request {
  const wchar_t* verb;
  std::string content_type;
  std::string body;
};

// WinHTTP's own error codes are worded by its module, not by the system's message table.
std::string ErrorText(DWORD error) {
  const bool own = error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST;
  return SystemMessage(error, own ? ::GetModuleHandleW(L"winhttp.dll") : nullptr);
}

// Milliseconds for a WinHTTP time-out: at least 1, since 0 would mean no limit at all.
int TimeoutMs(milliseconds limit) {
  return static_cast<int>(std::clamp<milliseconds::rep>(limit.count(), 1, 1 << 30));
}

// What is left until `deadline`, rounded up so a wait never ends before it.
milliseconds Left(steady_clock::time_point deadline) {
  return std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
}

std::optional<uint64_t> ContentLength(HINTERNET request) {
  wchar_t text[32] = {};
  DWORD size = sizeof(text);
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  wchar_t* end = nullptr;
  const uint64_t length = std::wcstoull(text, &end, 10);
  if (end == text) return std::nullopt;
  return length;
}

// Where a request goes: host, port and path with its query.
struct Address {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
  bool secure = false;
};

std::optional<Address> Crack(const std::string& url) {
  const std::wstring wide = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (wide.empty() || !::WinHttpCrackUrl(wide.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return std::nullopt;
  }
  Address address{std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
                  std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                      std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength),
                  parts.nScheme == INTERNET_SCHEME_HTTPS};
  if (address.path.empty()) address.path = L"/";
  return address;
}

// Takes the body into `sink`, each wait for data bounded by the idle limit cut to what is left
// until `end`. Why it failed (`waiting` words a failed wait), or empty text when the whole body
// arrived.
std::string ReadBody(HINTERNET req, milliseconds idle_limit, steady_clock::time_point end,
                     Sink& sink, const std::function<std::string(DWORD)>& waiting) {
  const int idle = TimeoutMs(idle_limit);
  const std::optional<uint64_t> expected = ContentLength(req);
  uint64_t received = 0;
  std::string buffer;
  for (;;) {
    const milliseconds left = Left(end);
    if (left.count() <= 0) return waiting(ERROR_WINHTTP_TIMEOUT);
    DWORD wait = static_cast<DWORD>(std::min(idle, TimeoutMs(left)));
    DWORD available = 0;
    if (!::WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof(wait)) ||
        !::WinHttpQueryDataAvailable(req, &available)) {
      return waiting(::GetLastError());
    }
    if (available == 0) break;
    buffer.resize(std::min<DWORD>(available, 64 * 1024));
    DWORD n = 0;
    if (!::WinHttpReadData(req, buffer.data(), static_cast<DWORD>(buffer.size()), &n)) {
      return waiting(::GetLastError());
    }
    if (n == 0) break;
    received += n;
    if (std::string refused = sink(buffer.data(), n); !refused.empty()) return refused;
  }
  if (expected && received != *expected) {
    return "the answer ended after " + std::to_string(received) + " of " +
           std::to_string(*expected) + " bytes";
  }
  return "";
}

// Runs one request to its end. Failure text, or empty text when the answer had a 2xx status and
// its whole body went to `sink`. WinHTTP ignores time-outs given to the session alone on some
// systems, so they are set on the request handle. The head of the answer must arrive within the
// idle limit; after it, each wait for data gets the idle limit, cut to what is left of
// `deadline`, so a server dripping a byte now and then cannot hold the request past it.
std::string Perform(const std::string& url, const Request& request, const HttpTimeouts& timeouts,
                    milliseconds deadline, Sink& sink) {
  const auto end = steady_clock::now() + deadline;
  const auto failed = [&url](const std::string& detail) {
    return "HTTP request to " + url + " failed: " + detail;
  };
  // A wait that ended because the deadline came is told as such; any other failure as WinHTTP
  // words it.
  const std::function<std::string(DWORD)> waiting = [&](DWORD error) {
    return Left(end).count() <= 0 ? "not done within " + std::to_string(deadline.count()) + " ms"
                                  : ErrorText(error);
  };

  const std::optional<Address> address = Crack(url);
  if (!address) return failed("not an http or https address");
  const Internet session(::WinHttpOpen(Widen(kHttpUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  const Internet connection(
      session ? ::WinHttpConnect(session.get(), address->host.c_str(), address->port, 0) : nullptr);
  const Internet handle(
      connection ? ::WinHttpOpenRequest(connection.get(), request.verb, address->path.c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        address->secure ? WINHTTP_FLAG_SECURE : 0)
                 : nullptr);
  if (!handle) return failed(ErrorText(::GetLastError()));
  HINTERNET req = handle.get();

  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                   WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_AUTHENTICATION;
  const int connect = TimeoutMs(timeouts.connect);
  const int idle = TimeoutMs(timeouts.idle);
  // The wait for the whole head of the answer: WinHTTP applies no shorter limit while it waits
  // for the head, so a silent server would otherwise be waited on until the deadline.
  DWORD response_wait = static_cast<DWORD>(std::min(idle, TimeoutMs(deadline)));
  if (!::WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features)) ||
      !::WinHttpSetTimeouts(req, connect, connect, idle, idle) ||
      !::WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_wait,
                          sizeof(response_wait))) {
    return failed(ErrorText(::GetLastError()));
  }

  const std::wstring headers =
      Widen(std::string("Accept: ") + kHttpAccept + "\r\nContent-Type: " + request.content_type);
  const DWORD body_size = static_cast<DWORD>(request.body.size());
  if (!::WinHttpSendRequest(req, headers.c_str(), DWORD(-1), const_cast<char*>(request.body.data()),
                            body_size, body_size, 0)) {
    return failed(ErrorText(::GetLastError()));
  }
  if (!::WinHttpReceiveResponse(req, nullptr)) return failed(waiting(::GetLastError()));

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return failed(ErrorText(::GetLastError()));
  }
  if (status < 200 || status > 299) {
    return "HTTP request to " + url + " failed with status " + std::to_string(status);
  }

  const std::string why = ReadBody(req, timeouts.idle, end, sink, waiting);
  return why.empty() ? "" : failed(why);
}

Sink BoundedText(std::string& body) {
  return [&body](const char* data, size_t size) -> std::string {
    if (body.size() + size > kMaxHttpBodyBytes) {
      return "the answer is longer than " + std::to_string(kMaxHttpBodyBytes) + " bytes";
    }
    body.append(data, size);
    return "";
  };
}

// Field names are the caller's own words, but a quote or a line break in one would end its
// header early, so those are escaped as browsers escape them.
std::string DispositionName(const std::string& name) {
  std::string escaped;
  for (const char c : name) {
    if (c == '"') {
      escaped += "%22";
    } else if (c == '\r') {
      escaped += "%0D";
    } else if (c == '\n') {
      escaped += "%0A";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// A random boundary that no value holds, so no value can end its part early.
std::string Boundary(const FormFields& fields) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;
  for (;;) {
    std::string boundary(24, '-');
    for (int i = 0; i < 24; ++i) boundary += kDigits[random() % 16];
    if (std::none_of(fields.begin(), fields.end(), [&boundary](const auto& field) {
          return field.second.find(boundary) != std::string::npos;
        })) {
      return boundary;
    }
  }
}

}  // namespace

WinHttpClient::WinHttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {}

std::string WinHttpClient::Get(const std::string& url) {
  std::string body;
  Sink sink = BoundedText(body);
  const std::string failure =
      Perform(url, {L"GET", request_content_type_, ""}, timeouts_, timeouts_.request, sink);
  if (!failure.empty()) throw ArdenkeepError(failure);
  return body;
}

std::string WinHttpClient::GetInto(const std::string& url, const BodySink& sink,
                                   std::chrono::milliseconds deadline) {
  Sink pieces = [&sink](const char* data, size_t size) -> std::string {
    return sink(std::string_view(data, size)) ? "" : "the body was refused";
  };
  return Perform(url, {L"GET", request_content_type_, ""}, timeouts_, deadline, pieces);
}

std::string WinHttpClient::PostForm(const std::string& url, const FormFields& fields) {
  const std::string boundary = Boundary(fields);
  std::string form;
  for (const auto& [name, value] : fields) {
    form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
            DispositionName(name) + "\"\r\n\r\n" + value + "\r\n";
  }
  form += "--" + boundary + "--\r\n";
  request_content_type_ = "multipart/form-data; boundary=" + boundary;
  std::string body;
  Sink sink = BoundedText(body);
  const std::string failure =
      Perform(url, {L"POST", request_content_type_, form}, timeouts_, timeouts_.request, sink);
  if (!failure.empty()) throw ArdenkeepError(failure);
  return body;
}

}  // namespace ardenkeep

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
#include <string>
#include <string_view>

#include "common/error.h"
#include "copy/sigv4.h"
#include "platform/file_range.h"
#include "platform/windows/wide_text.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct InternetCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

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

// How a wait that failed is told: as the end of the whole request's time when that came, else as
// WinHTTP words it.
struct Deadline {
  steady_clock::time_point end;
  milliseconds whole;
  std::string Waiting(DWORD error) const {
    return Left(end).count() <= 0 ? "not done within " + std::to_string(whole.count()) + " ms"
                                  : ErrorText(error);
  }
};

// Bounds the next wait for data on `req` by the stall limit, cut to what is left of the request.
bool BoundNextWait(HINTERNET req, milliseconds stall, const Deadline& clock) {
  const milliseconds left = Left(clock.end);
  if (left.count() <= 0) {
    ::SetLastError(ERROR_WINHTTP_TIMEOUT);
    return false;
  }
  DWORD wait = static_cast<DWORD>(std::min(TimeoutMs(stall), TimeoutMs(left)));
  return ::WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof(wait)) &&
         ::WinHttpSetOption(req, WINHTTP_OPTION_SEND_TIMEOUT, &wait, sizeof(wait));
}

// Takes the body into `sink`, each wait for data bounded as BoundNextWait says. Why it failed,
// or empty text when the whole body arrived. The answer to a HEAD tells the length of a body it
// does not carry.
std::string ReadBody(HINTERNET req, const HttpRequest& request, const Deadline& clock,
                     const BodySink& sink) {
  const milliseconds stall = request.limits.stall;
  const std::optional<uint64_t> expected =
      request.method == "HEAD" ? std::optional<uint64_t>(0) : ContentLength(req);
  uint64_t received = 0;
  std::string buffer;
  for (;;) {
    DWORD available = 0;
    if (!BoundNextWait(req, stall, clock) || !::WinHttpQueryDataAvailable(req, &available)) {
      return clock.Waiting(::GetLastError());
    }
    if (available == 0) break;
    buffer.resize(std::min<DWORD>(available, 64 * 1024));
    DWORD n = 0;
    if (!::WinHttpReadData(req, buffer.data(), static_cast<DWORD>(buffer.size()), &n)) {
      return clock.Waiting(::GetLastError());
    }
    if (n == 0) break;
    received += n;
    if (!sink(std::string_view(buffer.data(), n))) return "the body was refused";
  }
  if (expected && received != *expected) {
    return "the answer ended after " + std::to_string(received) + " of " +
           std::to_string(*expected) + " bytes";
  }
  return "";
}

// Sends the head and then the body piece by piece, each write bounded like a wait for data.
std::string SendRequest(HINTERNET req, const HttpRequest& request, HttpBodySource* body,
                        const Deadline& clock) {
  // WinHTTP cannot sign: the project's signer adds the date and the signature to a copy of the
  // headers, at the wall clock's time in UTC, just before the head goes out.
  HttpRequest outgoing = request;
  SignSigV4(outgoing, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  std::string lines;
  for (const HttpHeader& header : outgoing.headers) {
    lines += header.name + ": " + header.value + "\r\n";
  }
  const std::wstring headers = Widen(lines);
  const DWORD length = body ? static_cast<DWORD>(body->Length()) : 0;
  if (!BoundNextWait(req, request.limits.stall, clock) ||
      !::WinHttpSendRequest(req, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, length, 0)) {
    return clock.Waiting(::GetLastError());
  }
  std::string chunk;
  std::string error;
  while (body != nullptr) {
    if (!body->Read(64 * 1024, chunk, error)) return "the body could not be read: " + error;
    if (chunk.empty()) break;
    DWORD written = 0;
    if (!BoundNextWait(req, request.limits.stall, clock) ||
        !::WinHttpWriteData(req, chunk.data(), static_cast<DWORD>(chunk.size()), &written)) {
      return clock.Waiting(::GetLastError());
    }
  }
  return "";
}

// The status and headers of the answer, as its raw head has them.
bool ReadHead(HINTERNET req, HttpResponseHead& head) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  const std::string text = Narrow(raw.c_str(), size / sizeof(wchar_t));
  HttpHeadReader reader;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find("\r\n", start), text.size());
    if (reader.Take(std::string_view(text).substr(start, end - start))) break;
    start = end + 2;
  }
  head = reader.head();
  return true;
}

// The session, connection and request handles of one request.
struct Handles {
  Internet session;
  Internet connection;
  Internet request;
};

// Opens the handles and sets the request's limits on them. WinHTTP ignores time-outs given to
// the session alone on some systems, so they are set on the request handle. WinHTTP applies no
// shorter limit while it waits for the head of the answer, so that wait gets the stall limit, or
// a silent server would be waited on until the whole request's limit.
bool Open(const Address& address, const HttpRequest& request, Handles& handles) {
  handles.session.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
  if (handles.session) {
    handles.connection.reset(
        ::WinHttpConnect(handles.session.get(), address.host.c_str(), address.port, 0));
  }
  if (handles.connection) {
    handles.request.reset(::WinHttpOpenRequest(
        handles.connection.get(), Widen(request.method).c_str(), address.path.c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        address.secure ? WINHTTP_FLAG_SECURE : 0));
  }
  HINTERNET req = handles.request.get();
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                   WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_AUTHENTICATION;
  const int connect = TimeoutMs(request.limits.connect);
  const int stall = TimeoutMs(request.limits.stall);
  DWORD head_wait = static_cast<DWORD>(std::min(stall, TimeoutMs(request.limits.whole)));
  return req != nullptr &&
         ::WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features)) &&
         ::WinHttpSetTimeouts(req, connect, connect, stall, stall) &&
         ::WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait,
                            sizeof(head_wait));
}

}  // namespace

HttpResult WinHttpClient::Send(const HttpRequest& request, const BodySink& sink,
                               const HeadCheck& check) {
  const Deadline clock{steady_clock::now() + request.limits.whole, request.limits.whole};
  HttpResult result;
  const std::unique_ptr<HttpBodySource> body =
      OpenBody(request.body, OpenFileRange, result.failure);
  if (!result.failure.empty()) return result;
  const std::optional<Address> address = Crack(request.url);
  if (!address) {
    result.failure = "not an http or https address";
    return result;
  }
  Handles handles;
  if (!Open(*address, request, handles)) {
    result.failure = ErrorText(::GetLastError());
    return result;
  }
  HINTERNET req = handles.request.get();
  result.failure = SendRequest(req, request, body.get(), clock);
  if (!result.failure.empty()) return result;
  if (!::WinHttpReceiveResponse(req, nullptr)) {
    result.failure = clock.Waiting(::GetLastError());
  } else if (!ReadHead(req, result.head)) {
    result.failure = ErrorText(::GetLastError());
  } else if (!check || check(result.head)) {
    result.failure = ReadBody(req, request, clock, sink);
  }
  return result;
}

}  // namespace ardenkeep

/*
 * Builds the monitoring channel's HTTP requests on an HttpClient. Run puts the channel's headers
 * and time limits on a request and reduces the outcome to failure text. Text collects a body in
 * memory up to a cap and raises on failure. Get, GetInto and PostForm are the entry points over
 * these two. PostForm builds a multipart body with a fresh random boundary and stores the form's
 * content type in the object, so each request after a form post carries that multipart type.
 */
#include "monitor/monitor_http.h"

#include <algorithm>
#include <random>

#include "common/error.h"

namespace ardenkeep {
namespace {

// Any status from 200 through 299 inclusive.
bool Success(int status) { return status >= 200 && status <= 299; }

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

}  // namespace

// For example, the fields {"A","1"} with boundary B give "--B\r\nContent-Disposition: form-data;
// name=\"A\"\r\n\r\n1\r\n--B--\r\n". The final boundary carries the trailing "--".
std::string MultipartForm(const FormFields& fields, const std::string& boundary) {
  std::string form;
  for (const auto& [name, value] : fields) {
    form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
            DispositionName(name) + "\"\r\n\r\n" + value + "\r\n";
  }
  return form + "--" + boundary + "--\r\n";
}

std::string FormBoundary(const FormFields& fields) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;
  for (;;) {
    // 24 dashes plus 16 hex digits make a 40-character boundary.
    std::string boundary(24, '-');
    for (int i = 0; i < 16; ++i) boundary += kDigits[random() % 16];
    // A new boundary is drawn until no field value contains it. Field names are not checked here.
    if (std::none_of(fields.begin(), fields.end(), [&boundary](const auto& field) {
          return field.second.find(boundary) != std::string::npos;
        })) {
      return boundary;
    }
  }
}

std::string MonitorHttp::Run(HttpRequest request, const BodySink& sink,
                             std::chrono::milliseconds deadline) {
  // Inserted ahead of any caller headers. Content-Type is the stored type, so a GET made after a
  // PostForm carries that form's multipart type.
  request.headers.insert(request.headers.begin(), {{"User-Agent", kHttpUserAgent},
                                                   {"Accept", kHttpAccept},
                                                   {"Content-Type", request_content_type_}});
  request.limits = {timeouts_.connect, timeouts_.idle, deadline};
  // The body of an error answer is nobody's: the request ends at its head.
  const HttpResult result = client_.Send(
      request, sink, [](const HttpResponseHead& head) { return Success(head.status); });
  // A transport failure is reported before the status is looked at.
  if (!result.failure.empty()) {
    return "HTTP request to " + request.url + " failed: " + result.failure;
  }
  if (!Success(result.head.status)) {
    return "HTTP request to " + request.url + " failed with status " +
           std::to_string(result.head.status);
  }
  return "";
}

std::string MonitorHttp::Text(HttpRequest request) {
  std::string body;
  bool too_long = false;
  const BodySink sink = [&body, &too_long](std::string_view piece) {
    // The check runs on each piece. Once a piece would push the body past 1<<20 bytes, it is
    // dropped and false tells the client to stop.
    too_long = body.size() + piece.size() > kMaxHttpBodyBytes;
    if (!too_long) body.append(piece);
    return !too_long;
  };
  // The url is copied because the request is moved into Run on the next line.
  const std::string url = request.url;
  const std::string failure = Run(std::move(request), sink, timeouts_.request);
  // The size error is raised in place of whatever failure text Run gave for the stopped body.
  if (too_long) {
    throw ArdenkeepError("HTTP request to " + url + " failed: the answer is longer than " +
                         std::to_string(kMaxHttpBodyBytes) + " bytes");
  }
  if (!failure.empty()) throw ArdenkeepError(failure);
  return body;
}

std::string MonitorHttp::Get(const std::string& url) { return Text({"GET", url, {}, {}, {}}); }

std::string MonitorHttp::GetInto(const std::string& url, const BodySink& sink,
                                 std::chrono::milliseconds deadline) {
  // Unlike Get, a failed request is returned as text rather than raised.
  return Run({"GET", url, {}, {}, {}}, sink, deadline);
}

std::string MonitorHttp::PostForm(const std::string& url, const FormFields& fields) {
  const std::string boundary = FormBoundary(fields);
  // The form's type stays for the requests after it, as the channel has always sent it.
  request_content_type_ = "multipart/form-data; boundary=" + boundary;
  return Text({"POST", url, {}, MultipartForm(fields, boundary), {}});
}

}  // namespace ardenkeep

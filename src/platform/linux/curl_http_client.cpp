#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "common/error.h"

namespace ardenkeep {
namespace {

using std::chrono::steady_clock;

const std::string kAccept = std::string("Accept: ") + kHttpAccept;
constexpr char kContentTypeHeader[] = "Content-Type: ";

// Receives the body piece by piece; false stops the transfer.
using Sink = std::function<bool(const char* data, size_t size)>;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  const size_t bytes = size * count;
  return (*static_cast<Sink*>(user))(data, bytes) ? bytes : 0;
}

// Remembers the Content-Type line of the request headers libcurl sends.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  const std::string headers(data, size);
  const size_t start = headers.find(kContentTypeHeader);
  if (start == std::string::npos) return 0;
  const size_t value = start + std::strlen(kContentTypeHeader);
  *static_cast<std::string*>(user) = headers.substr(value, headers.find("\r\n", value) - value);
  return 0;
}

HeaderList MakeHeaders(std::initializer_list<std::string> lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw ArdenkeepError("HTTP client out of memory");
    }
    list = grown;
  }
  return HeaderList(list);
}

// Bytes moved so far: headers and body received, body sent.
curl_off_t BytesMoved(CURL* curl) {
  curl_off_t received = 0;
  curl_off_t sent = 0;
  long headers = 0;
  curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
  curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headers);
  return received + sent + headers;
}

// How a transfer ended: libcurl's result, and when one of our limits ended it, which one.
struct TransferEnd {
  CURLcode code = CURLE_OK;
  std::string limit;
};

// Runs the transfer to its end. libcurl's own low-speed check averages over a window of several
// seconds, so a server that falls silent after sending something would be waited on far longer
// than the idle limit; this loop ends the transfer when nothing moved for exactly that long, and
// in any case at `deadline` after the start, so a server dripping a byte now and then cannot hold
// it for ever.
TransferEnd RunTransfer(CURL* curl, const HttpTimeouts& timeouts,
                        std::chrono::milliseconds deadline) {
  constexpr int kCheckMilliseconds = 20;
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) {
    return {CURLE_OUT_OF_MEMORY, ""};
  }
  const auto start = steady_clock::now();
  auto last_activity = start;
  curl_off_t moved = -1;
  TransferEnd end{CURLE_OPERATION_TIMEDOUT, ""};
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      end.code = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) end.code = message->data.result;
      }
      break;
    }
    // The idle limit starts once connected; the connect time-out covers the time before.
    const auto now = steady_clock::now();
    curl_off_t connect_time = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_time);
    const bool connecting = connect_time == 0 && now - start < timeouts.connect;
    const curl_off_t moved_now = BytesMoved(curl);
    if (now - start >= deadline) {
      end.limit = "not done within " + std::to_string(deadline.count()) + " ms";
      break;
    }
    if (connecting || moved_now != moved) {
      moved = moved_now;
      last_activity = now;
    } else if (now - last_activity >= timeouts.idle) {
      end.limit = "no data moved for " + std::to_string(timeouts.idle.count()) + " ms";
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kCheckMilliseconds, nullptr);
  }
  curl_multi_remove_handle(multi.get(), curl);
  return end;
}

// Failure text of a request, or empty text when it succeeded with a 2xx status.
std::string Perform(CURL* curl, const std::string& url, const HttpTimeouts& timeouts,
                    std::chrono::milliseconds deadline, curl_slist* headers, Sink& sink) {
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kHttpUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const TransferEnd end = RunTransfer(curl, timeouts, deadline);
  const std::string detail = !end.limit.empty() ? end.limit
                             : error[0]         ? error
                                                : curl_easy_strerror(end.code);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);  // the buffer ends with this call
  if (end.code != CURLE_OK) return "HTTP request to " + url + " failed: " + detail;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return "HTTP request to " + url + " failed with status " + std::to_string(status);
  }
  return "";
}

Easy NewEasy() {
  Easy curl(curl_easy_init());
  if (!curl) throw ArdenkeepError("HTTP client could not be created");
  return curl;
}

Sink BoundedText(std::string& body) {
  return [&body](const char* data, size_t size) {
    if (body.size() + size > kMaxHttpBodyBytes) return false;
    body.append(data, size);
    return true;
  };
}

}  // namespace

CurlHttpClient::CurlHttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlHttpClient::~CurlHttpClient() { curl_global_cleanup(); }

std::string CurlHttpClient::Get(const std::string& url) {
  Easy curl = NewEasy();
  HeaderList headers = MakeHeaders({kAccept, kContentTypeHeader + request_content_type_});
  std::string body;
  Sink sink = BoundedText(body);
  const std::string failure =
      Perform(curl.get(), url, timeouts_, timeouts_.request, headers.get(), sink);
  if (!failure.empty()) throw ArdenkeepError(failure);
  return body;
}

std::string CurlHttpClient::GetInto(const std::string& url, const BodySink& sink,
                                    std::chrono::milliseconds deadline) {
  Easy curl = NewEasy();
  HeaderList headers = MakeHeaders({kAccept, kContentTypeHeader + request_content_type_});
  Sink pieces = [&sink](const char* data, size_t size) {
    return sink(std::string_view(data, size));
  };
  return Perform(curl.get(), url, timeouts_, deadline, headers.get(), pieces);
}

std::string CurlHttpClient::PostForm(const std::string& url, const FormFields& fields) {
  Easy curl = NewEasy();
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl.get()));
  for (const auto& [name, value] : fields) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.data(), value.size());
  }
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
  // The body goes out at once, without waiting for a "100 Continue".
  HeaderList headers = MakeHeaders({kAccept, "Expect:"});
  curl_easy_setopt(curl.get(), CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(curl.get(), CURLOPT_DEBUGDATA, &request_content_type_);
  std::string body;
  Sink sink = BoundedText(body);
  const std::string failure =
      Perform(curl.get(), url, timeouts_, timeouts_.request, headers.get(), sink);
  if (!failure.empty()) throw ArdenkeepError(failure);
  return body;
}

}  // namespace ardenkeep

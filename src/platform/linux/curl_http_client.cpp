#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/file_range.h"

namespace ardenkeep {
namespace {

using std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// What the callbacks of one transfer share.
struct Transfer {
  const BodySink& sink;
  const HeadCheck& check;
  HttpBodySource* body = nullptr;
  HttpHeadReader head;
  bool declined = false;   // the head check did not want the body
  std::string body_error;  // why the request body could not be read
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer.head.Take(std::string_view(data, bytes)) && transfer.check &&
      !transfer.check(transfer.head.head())) {
    transfer.declined = true;
    return 0;
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  const size_t bytes = size * count;
  return static_cast<Transfer*>(user)->sink(std::string_view(data, bytes)) ? bytes : 0;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string chunk;
  if (!transfer.body->Read(size * count, chunk, transfer.body_error)) return CURL_READFUNC_ABORT;
  std::memcpy(buffer, chunk.data(), chunk.size());
  return chunk.size();
}

bool Named(const HttpHeader& header, const char* name) {
  return FindHeader({header}, name).has_value();
}

// The caller's headers in their order. A body's length goes just before its Content-Type (where
// libcurl's own form posts put it); libcurl's default Accept and its Expect are left out, so
// nothing goes out that the caller did not ask for.
HeaderList MakeHeaders(const HttpRequest& request, const HttpBodySource* body) {
  std::vector<std::string> lines;
  const std::string length =
      body ? "Content-Length: " + std::to_string(body->Length()) : std::string();
  for (const HttpHeader& header : request.headers) {
    if (!length.empty() && Named(header, "Content-Type")) lines.push_back(length);
    lines.push_back(header.name + ": " + header.value);
  }
  if (!length.empty() && !FindHeader(request.headers, "Content-Type")) lines.push_back(length);
  // libcurl's SigV4 (7.88) signs every line given here, even these that only remove a header,
  // so a signed request would claim headers it does not send: there they stay out.
  if (!request.sigv4) {
    if (!FindHeader(request.headers, "Accept")) lines.push_back("Accept:");
    if (!FindHeader(request.headers, "Expect")) lines.push_back("Expect:");
  }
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
// in any case at the whole request's limit after the start, so a server dripping a byte now and
// then cannot hold it for ever.
TransferEnd RunTransfer(CURL* curl, const HttpLimits& limits) {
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
    const bool connecting = connect_time == 0 && now - start < limits.connect;
    const curl_off_t moved_now = BytesMoved(curl);
    if (now - start >= limits.whole) {
      end.limit = "not done within " + std::to_string(limits.whole.count()) + " ms";
      break;
    }
    if (connecting || moved_now != moved) {
      moved = moved_now;
      last_activity = now;
    } else if (now - last_activity >= limits.stall) {
      end.limit = "no data moved for " + std::to_string(limits.stall.count()) + " ms";
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kCheckMilliseconds, nullptr);
  }
  curl_multi_remove_handle(multi.get(), curl);
  return end;
}

// The method, and how the body goes out: a POST's as its post fields, any other's as an upload.
void SetMethod(CURL* curl, const std::string& method, HttpBodySource* body) {
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    const auto length = static_cast<curl_off_t>(body->Length());
    if (method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, length);
      return;
    }
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, length);
    if (method != "PUT") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void SetOptions(CURL* curl, const HttpRequest& request, curl_slist* headers, Transfer& transfer) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
  SetMethod(curl, request.method, transfer.body);
  if (request.sigv4) {
    // libcurl signs the request as it goes out, with the Host and date it actually sends.
    const std::string provider = "aws:amz:" + request.sigv4->region + ":" + request.sigv4->service;
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, provider.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.sigv4->access_key.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.sigv4->secret_key.c_str());
  }
}

}  // namespace

CurlHttpClient::CurlHttpClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

CurlHttpClient::~CurlHttpClient() { curl_global_cleanup(); }

HttpResult CurlHttpClient::Send(const HttpRequest& request, const BodySink& sink,
                                const HeadCheck& check) {
  Easy curl(curl_easy_init());
  if (!curl) throw ArdenkeepError("HTTP client could not be created");
  HttpResult result;
  const std::unique_ptr<HttpBodySource> body =
      OpenBody(request.body, OpenFileRange, result.failure);
  if (!result.failure.empty()) return result;
  Transfer transfer{sink, check, body.get(), {}, false, ""};
  const HeaderList headers = MakeHeaders(request, body.get());
  SetOptions(curl.get(), request, headers.get(), transfer);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  const TransferEnd end = RunTransfer(curl.get(), request.limits);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, nullptr);  // the buffer ends with this call
  result.head = transfer.head.head();
  if (end.code == CURLE_OK || (transfer.declined && end.limit.empty())) return result;
  result.failure = !end.limit.empty() ? end.limit
                   : !transfer.body_error.empty()
                       ? "the body could not be read: " + transfer.body_error
                   : error[0] ? error
                              : curl_easy_strerror(end.code);
  return result;
}

}  // namespace ardenkeep

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ardenkeep {

// One header line of a request or an answer. Names keep the case they were written in; lookups
// ignore it, as HTTP does.
struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header called `name`, in any case; nothing when there is none.
std::optional<std::string> FindHeader(const HttpHeaders& headers, std::string_view name);

// A body that the client takes piece by piece, so one of any size is never held whole: its
// length goes out first (as the Content-Length), then its bytes as the connection takes them.
class HttpBodySource {
 public:
  virtual ~HttpBodySource() = default;
  virtual uint64_t Length() const = 0;
  // The next bytes, at most `max_bytes`, into `chunk`; an empty chunk once all Length() bytes
  // were read. False when reading fails, with the reason in `error`: the request then fails.
  virtual bool Read(size_t max_bytes, std::string& chunk, std::string& error) = 0;
};

// `length` bytes of the file at `path`, from byte `offset` on (one part of a large file sent in
// several requests, or the whole of a small one). The file is read in pieces as the body goes out.
struct HttpFileRange {
  std::string path;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The body of a request: none, bytes in memory, a source of the caller's (which must live as long
// as the request), or a range of a file.
using HttpBody = std::variant<std::monostate, std::string, HttpBodySource*, HttpFileRange>;

// Time limits of one request.
struct HttpLimits {
  std::chrono::milliseconds connect{3000};  // until the connection is made
  std::chrono::milliseconds stall{3000};    // once connected, no byte moving either way
  std::chrono::milliseconds whole{10000};   // the whole request, however busily bytes move
};

// The keys and scope of an AWS Signature Version 4, for a request the client is to sign as it
// sends it (the signature covers the Host header and the date, which only the client knows for
// sure). The client adds x-amz-date and Authorization and signs every header of the request; a
// caller that streams a body says how its payload is signed with x-amz-content-sha256 (its hash,
// or "UNSIGNED-PAYLOAD"). The secret goes into no header, log or error text.
struct HttpSigV4 {
  std::string access_key;
  std::string secret_key;
  std::string region;   // "us-east-1"
  std::string service;  // "s3"
};

struct HttpRequest {
  std::string method = "GET";  // GET, PUT, POST, HEAD, DELETE...
  std::string url;             // http:// or https://
  // The headers that go out besides the ones the transfer itself needs (Host, Content-Length,
  // the closing of the connection): the client adds no Accept, User-Agent, Content-Type or
  // Expect of its own. A body's Content-Length is the client's to send, never the caller's.
  HttpHeaders headers;
  HttpBody body;
  HttpLimits limits;
  std::optional<HttpSigV4> sigv4 = std::nullopt;  // signed by the client when set
};

// The head of an answer: its status and its headers, in the order they came.
struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;
};

// How a request ended. `failure` is empty when an answer came and its body went whole to the
// sink (or was declined by the head check); otherwise it says why not in a few words (no
// connection, a time limit, a body cut short or refused by the sink, a body source that failed),
// and `head` holds whatever of the answer had come.
struct HttpResult {
  std::string failure;
  HttpResponseHead head;
};

// Takes a body piece by piece as it arrives; false refuses the piece and ends the request.
using BodySink = std::function<bool(std::string_view piece)>;
// Sees the head of an answer before its body; false means its body is not wanted, and the request
// ends there without failing (an error status whose body nobody reads, for one).
using HeadCheck = std::function<bool(const HttpResponseHead& head)>;

// An HTTP client: one request per call on a connection of its own, no redirect followed, no
// proxy, no cookie kept. Any status is an answer: telling success from failure by it is the
// caller's business. Raises ArdenkeepError only when the client itself cannot be set up.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResult Send(const HttpRequest& request, const BodySink& sink,
                          const HeadCheck& check = nullptr) = 0;
};

// The body as a source to read from; a file range is opened by `open_range`, the platform's.
// nullptr with empty `error` for a request without a body; nullptr with the reason in `error`
// when the body cannot be read (a file that cannot be opened, or is shorter than the range).
using FileRangeOpener =
    std::function<std::unique_ptr<HttpBodySource>(const HttpFileRange& range, std::string& error)>;
std::unique_ptr<HttpBodySource> OpenBody(const HttpBody& body, const FileRangeOpener& open_range,
                                         std::string& error);

// A positioned read of the platform's: up to `size` bytes of the file from `offset` into
// `buffer`; how many (0 at the end of the file), or -1 with the reason in `error`.
using ReadAt =
    std::function<int64_t(uint64_t offset, char* buffer, size_t size, std::string& error)>;
// The `length` bytes from `offset` on, read through `read_at` in pieces; a file that ends early
// fails the read.
std::unique_ptr<HttpBodySource> FileRangeSource(uint64_t offset, uint64_t length, ReadAt read_at);

// Splits the head of an answer as it arrives line by line (CR LF ends each): a status line starts
// a new head (an interim "100 Continue" is replaced by the answer after it), "Name: value" lines
// add headers, and the empty line completes it. Both adapters read heads through it.
class HttpHeadReader {
 public:
  // True when `line` completed a head with a final status (200 and up).
  bool Take(std::string_view line);
  const HttpResponseHead& head() const { return head_; }

 private:
  HttpResponseHead head_;
};

}  // namespace ardenkeep

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/http.h"

namespace ardenkeep {

// Where copies go in object storage, and with which keys.
struct S3Target {
  std::string endpoint;  // "https://host[:port]"
  std::string region;    // "us-east-1"
  std::string bucket;
  bool path_style = true;  // "endpoint/bucket/key" rather than "bucket.host/key"
  std::string access_key;
  std::string secret_key;  // goes to the HTTP client's signer only, never into a text
};

// How one request ended. `status` 0 means no answer came (`failure` says why: the connection,
// a time limit); otherwise the storage's own error code and message when it sent one.
struct S3Result {
  int status = 0;
  std::string failure;
  std::string code;
  std::string message;

  bool ok() const { return failure.empty() && status >= 200 && status < 300 && code.empty(); }
  // Worth another try: no answer, a 5xx or a "slow down" 429.
  bool Retryable() const { return !ok() && (status == 0 || status >= 500 || status == 429); }
  // One line for the journal: the storage's code and message, or what happened to the request.
  std::string Describe() const;
};

struct S3Object {
  std::string key;
  uint64_t size = 0;
};

// One page of a listing.
struct S3ListPage {
  std::vector<S3Object> objects;
  std::string next_token;  // empty on the last page
};

// The object storage calls the copies need, over the HTTP port, each signed with AWS Signature
// Version 4 by the client. Keys are sent percent-encoded (every byte but letters, digits, "-",
// "_", ".", "~" and "/"), so no key can change which object or bucket a request names.
class S3Client {
 public:
  S3Client(HttpClient& http, S3Target target) : http_(http), target_(std::move(target)) {}

  // The object `key` made of the file range, checked by the storage against `content_md5`
  // (the base64 MD5 of those bytes).
  S3Result PutObject(const std::string& key, const HttpFileRange& range,
                     const std::string& content_md5);

  S3Result CreateMultipartUpload(const std::string& key, std::string& upload_id);
  // Part `part_number` (from 1) of the upload, with its ETag into `etag`.
  S3Result UploadPart(const std::string& key, const std::string& upload_id, int part_number,
                      const HttpFileRange& range, const std::string& content_md5,
                      std::string& etag);
  // Joins the parts, whose ETags are given in part order.
  S3Result CompleteMultipartUpload(const std::string& key, const std::string& upload_id,
                                   const std::vector<std::string>& etags);
  S3Result AbortMultipartUpload(const std::string& key, const std::string& upload_id);

  // The object's size; nothing when it does not exist (a 404 is then not an error).
  S3Result HeadObject(const std::string& key, std::optional<uint64_t>& size);
  // One page of the objects whose keys begin with `prefix`, from `token` on (empty: the first),
  // at most `max_keys` of them.
  S3Result ListObjects(const std::string& prefix, const std::string& token, int max_keys,
                       S3ListPage& page);
  // Every object under `prefix`, page after page.
  S3Result ListAllObjects(const std::string& prefix, std::vector<S3Object>& objects,
                          int max_keys = 1000);
  S3Result DeleteObject(const std::string& key);

  // The URL of `key` (or of the bucket itself for an empty key) with `query`, which must be
  // written in signing order (parameters sorted, each with its "=").
  std::string Url(const std::string& key, const std::string& query = "") const;

 private:
  // Sends the request signed with the target's keys; the answer's body (bounded) into `body`.
  S3Result Send(HttpRequest request, std::string* body = nullptr, HttpResponseHead* head = nullptr);

  HttpClient& http_;
  S3Target target_;
};

// Text percent-encoded for a URL: everything but letters, digits, "-", "_", ".", "~" and, when
// `keep_slash`, "/".
std::string UriEncode(const std::string& text, bool keep_slash);

}  // namespace ardenkeep

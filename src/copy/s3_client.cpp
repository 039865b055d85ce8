/*
 * Builds and sends the object storage calls of S3Client and reads their answers. Each call writes
 * its address with Url and goes through Send. Send adds the payload hash header, time limits sized
 * to the body and the SigV4 keys, collects the answer body up to 16 MiB, and turns the status and
 * any XML <Error> into an S3Result. The call methods then take what they need from that body or
 * the response head and set `failure` when it is absent, so a 2xx answer that lacks it is not ok.
 */
#include "copy/s3_client.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <variant>

#include "copy/s3_xml.h"
#include "crypto/hex.h"
#include "crypto/sha256.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// An answer larger than this is no answer of object storage to these calls (a listing page of
// 1,000 keys is a few hundred KiB).
constexpr size_t kMaxAnswerBytes = 16 << 20;

// Time limits of a request: a body of any size may take its time as long as bytes move, at no
// less than 256 KiB a second on average.
HttpLimits LimitsFor(uint64_t body_bytes) {
  // Five minutes plus one second for every 256 KiB of body: a 1 GiB part gets 300 + 4096 seconds
  // for the last limit.
  return {seconds(10), seconds(60), seconds(300) + seconds(body_bytes / (256 << 10))};
}

uint64_t BodyLength(const HttpBody& body) {
  if (const auto* bytes = std::get_if<std::string>(&body)) return bytes->size();
  if (const auto* range = std::get_if<HttpFileRange>(&body)) return range->length;
  return 0;
}

// How the payload is signed: the hash of a body in memory; a streamed file range is not hashed
// twice (its Content-MD5 guards it).
std::string PayloadHash(const HttpBody& body) {
  if (const auto* bytes = std::get_if<std::string>(&body)) return EncodeHex(Sha256::Of(*bytes));
  if (std::holds_alternative<HttpFileRange>(body)) return "UNSIGNED-PAYLOAD";
  return EncodeHex(Sha256::Of(""));
}

bool ParseSize(std::string_view text, uint64_t& size) {
  // Nineteen digits at most keep the value below 2^64 (9,999,999,999,999,999,999 against about
  // 1.8e19), so the loop cannot overflow; a sign, a space or empty text is refused.
  if (text.empty() || text.size() > 19) return false;
  size = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// Each byte outside the unreserved set becomes %XY in uppercase hex, so "(" gives %28 and each
// byte of a multibyte UTF-8 character gets its own escape. With keep_slash false a "/" becomes
// %2F, which is how bucket names, upload ids, tokens and prefixes are written.
std::string UriEncode(const std::string& text, bool keep_slash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
      out += c;
    } else {
      out += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return out;
}

std::string S3Result::Describe() const {
  if (status == 0) return "no answer from the storage: " + failure;
  std::string text = code.empty() ? "HTTP " + std::to_string(status)
                                  : code + " (HTTP " + std::to_string(status) + ")";
  if (!message.empty()) text += ": " + message;
  if (!failure.empty()) text += " (" + failure + ")";
  return text;
}

std::string S3Client::Url(const std::string& key, const std::string& query) const {
  std::string endpoint = target_.endpoint;
  while (endpoint.ends_with('/')) endpoint.pop_back();
  std::string url;
  if (target_.path_style) {
    url = endpoint + "/" + UriEncode(target_.bucket, false);
  } else {
    const size_t host = endpoint.find("://");
    const size_t at = host == std::string::npos ? 0 : host + 3;
    url = endpoint.substr(0, at) + target_.bucket + "." + endpoint.substr(at);
  }
  if (!key.empty()) {
    url += "/" + UriEncode(key, true);
  } else if (!target_.path_style) {
    url += "/";
  }
  return query.empty() ? url : url + "?" + query;
}

S3Result S3Client::Send(HttpRequest request, std::string* body, HttpResponseHead* head) {
  request.headers.push_back({"x-amz-content-sha256", PayloadHash(request.body)});
  request.limits = LimitsFor(BodyLength(request.body));
  request.sigv4 = HttpSigV4{target_.access_key, target_.secret_key, target_.region, "s3"};
  std::string answer;
  // Refuses any piece that would take the collected body past kMaxAnswerBytes instead of growing
  // `answer`.
  const HttpResult sent = http_.Send(request, [&answer](std::string_view piece) {
    if (answer.size() + piece.size() > kMaxAnswerBytes) return false;
    answer.append(piece);
    return true;
  });
  S3Result result;
  result.status = sent.head.status;
  result.failure = sent.failure;
  // Some calls (the completion of a multipart upload) report an error in the body of a 200.
  const bool error_body = answer.find("<Error>") != std::string::npos;
  // A status of 300 or more, or an <Error> in any body, reads code and message from the XML. A
  // body of "not xml" leaves both empty, and Describe then shows only the status.
  if (result.status >= 300 || error_body) {
    result.code = XmlText(answer, "Code");
    result.message = XmlText(answer, "Message");
    // An error body without a <Code> still needs a code, because ok() checks `code` and a 200
    // would otherwise pass.
    if (result.code.empty() && error_body) result.code = "Error";
  }
  if (body != nullptr) *body = std::move(answer);
  if (head != nullptr) *head = sent.head;
  return result;
}

S3Result S3Client::PutObject(const std::string& key, const HttpFileRange& range,
                             const std::string& content_md5) {
  return Send({"PUT", Url(key), {{"Content-MD5", content_md5}}, range, {}});
}

S3Result S3Client::CreateMultipartUpload(const std::string& key, std::string& upload_id) {
  std::string body;
  S3Result result = Send({"POST", Url(key, "uploads="), {}, {}, {}}, &body);
  upload_id = XmlText(body, "UploadId");
  // A 200 without <UploadId> becomes a failure, so no part is sent under an empty id.
  if (result.ok() && upload_id.empty()) result.failure = "the answer named no upload";
  return result;
}

S3Result S3Client::UploadPart(const std::string& key, const std::string& upload_id, int part_number,
                              const HttpFileRange& range, const std::string& content_md5,
                              std::string& etag) {
  const std::string query =
      "partNumber=" + std::to_string(part_number) + "&uploadId=" + UriEncode(upload_id, false);
  HttpResponseHead head;
  S3Result result =
      Send({"PUT", Url(key, query), {{"Content-MD5", content_md5}}, range, {}}, nullptr, &head);
  etag = FindHeader(head.headers, "ETag").value_or("");
  if (result.ok() && etag.empty()) result.failure = "the answer carried no ETag";
  return result;
}

S3Result S3Client::CompleteMultipartUpload(const std::string& key, const std::string& upload_id,
                                           const std::vector<std::string>& etags) {
  std::string xml = "<CompleteMultipartUpload>";
  // Part numbers come from positions, with etags[0] as part 1, so the list must hold every part in
  // order.
  for (size_t i = 0; i < etags.size(); ++i) {
    xml += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
           XmlEscape(etags[i]) + "</ETag></Part>";
  }
  xml += "</CompleteMultipartUpload>";
  return Send({"POST",
               Url(key, "uploadId=" + UriEncode(upload_id, false)),
               {{"Content-Type", "application/xml"}},
               xml,
               {}});
}

S3Result S3Client::AbortMultipartUpload(const std::string& key, const std::string& upload_id) {
  return Send({"DELETE", Url(key, "uploadId=" + UriEncode(upload_id, false)), {}, {}, {}});
}

S3Result S3Client::HeadObject(const std::string& key, std::optional<uint64_t>& size) {
  HttpResponseHead head;
  S3Result result = Send({"HEAD", Url(key), {}, {}, {}}, nullptr, &head);
  size.reset();
  // A 404 that came as an answer, with no transport failure, means there is no object. It is
  // returned as a 200 result with `size` left empty.
  if (result.status == 404 && result.failure.empty()) return S3Result{200, "", "", ""};
  uint64_t length = 0;
  if (result.ok()) {
    if (ParseSize(FindHeader(head.headers, "Content-Length").value_or(""), length)) {
      size = length;
    } else {
      result.failure = "the answer carried no size";
    }
  }
  return result;
}

S3Result S3Client::ListObjects(const std::string& prefix, const std::string& token, int max_keys,
                               S3ListPage& page) {
  std::string query;
  // continuation-token sorts before list-type, so it leads the query to keep the signing order.
  if (!token.empty()) query = "continuation-token=" + UriEncode(token, false) + "&";
  query +=
      "list-type=2&max-keys=" + std::to_string(max_keys) + "&prefix=" + UriEncode(prefix, false);
  std::string body;
  S3Result result = Send({"GET", Url("", query), {}, {}, {}}, &body);
  page = {};
  if (!result.ok()) return result;
  for (const std::string_view contents : XmlElements(body, "Contents")) {
    S3Object object{XmlText(contents, "Key"), 0};
    if (!ParseSize(XmlText(contents, "Size"), object.size)) {
      result.failure = "a listed object has no size";
      return result;
    }
    page.objects.push_back(std::move(object));
  }
  if (XmlText(body, "IsTruncated") == "true") {
    page.next_token = XmlText(body, "NextContinuationToken");
    if (page.next_token.empty()) result.failure = "a cut listing named no next page";
  }
  return result;
}

S3Result S3Client::ListAllObjects(const std::string& prefix, std::vector<S3Object>& objects,
                                  int max_keys) {
  // Nothing is retried here: the first failed page returns its result, and `objects` keeps what
  // the earlier pages gave.
  objects.clear();
  std::string token;
  do {
    S3ListPage page;
    const S3Result result = ListObjects(prefix, token, max_keys, page);
    if (!result.ok()) return result;
    objects.insert(objects.end(), page.objects.begin(), page.objects.end());
    // A page that names the token it was asked with would repeat forever. The returned result
    // carries `failure` and so is not ok.
    if (!page.next_token.empty() && page.next_token == token) {
      return S3Result{200, "the listing named the same page again", "", ""};
    }
    token = page.next_token;
  } while (!token.empty());
  return S3Result{200, "", "", ""};
}

S3Result S3Client::DeleteObject(const std::string& key) {
  return Send({"DELETE", Url(key), {}, {}, {}});
}

}  // namespace ardenkeep

// The signer against libcurl's own SigV4: each request goes out through the libcurl adapter,
// which signs it, to a peer on 127.0.0.1 that keeps what arrived; the signer then signs the same
// request at the date libcurl used, and both Authorization headers must be the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "copy/sigv4.h"
#include "crypto/hex.h"
#include "crypto/sha256.h"
#include "platform/linux/curl_http_client.h"
#include "testing/fakes/http_peer.h"

namespace ardenkeep {
namespace {

// The value of the header line `name` (in any case) in a request head, exactly as it came.
std::string HeaderIn(const std::string& head, const std::string& name) {
  const size_t start = head.find("\r\n") + 2;
  const size_t end = head.find("\r\n\r\n");
  HttpHeaders headers;
  for (size_t at = start; at < end;) {
    const size_t line_end = head.find("\r\n", at);
    const std::string line = head.substr(at, line_end - at);
    const size_t colon = line.find(": ");
    headers.push_back({line.substr(0, colon), line.substr(colon + 2)});
    at = line_end + 2;
  }
  return FindHeader(headers, name).value_or("");
}

std::string Hash(const std::string& bytes) { return EncodeHex(Sha256::Of(bytes)); }

TEST(SigV4CurlCrossCheckTest, SignaturesEqualLibcurlsByteForByte) {
  fakes::HttpPeer peer(fakes::Answering(fakes::Answer(200, "")));
  const HttpSigV4 signing{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "eu-central-1",
                          "s3"};
  const struct {
    const char* what;
    std::string method;
    std::string path;
    HttpHeaders headers;
    HttpBody body;
  } cases[] = {
      {"key with spaces and UTF-8",
       "GET",
       "/bucket/db%201/Sales%20%C3%A9t%C3%A9.ful",
       {{"x-amz-content-sha256", Hash("")}},
       {}},
      // libcurl 7.88 signs a query as it is written, so every query goes out already in the
      // signed order (sorted, each parameter with its "="): the object storage client's rule.
      {"listing with query",
       "GET",
       "/bucket?continuation-token=a%2Bb%3D&list-type=2&prefix=p%2Fq",
       {{"x-amz-content-sha256", Hash("")}},
       {}},
      {"put with payload",
       "PUT",
       "/bucket/k",
       {{"Content-MD5", "XUFAKrxLKna5cZ2REBfFkg=="}, {"x-amz-content-sha256", Hash("hello")}},
       std::string("hello")},
      {"put with empty payload",
       "PUT",
       "/bucket/empty",
       {{"x-amz-content-sha256", Hash("")}},
       std::string()},
      {"streamed part, payload unsigned",
       "PUT",
       "/bucket/k?partNumber=2&uploadId=u-1",
       {{"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}},
       std::string("part bytes")},
      {"start of a multipart upload",
       "POST",
       "/bucket/k?uploads=",
       {{"x-amz-content-sha256", Hash("")}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest request{c.method, peer.url(c.path), c.headers, c.body, {}, signing};
    CurlHttpClient http;
    const HttpResult result = http.Send(request, [](std::string_view) { return true; });
    ASSERT_EQ(result.failure, "");
    ASSERT_FALSE(peer.Received().empty());
    const std::string head = peer.Received().back();
    const std::string date = HeaderIn(head, "x-amz-date");
    ASSERT_EQ(date.size(), 16u) << head;

    // What the adapter adds to the caller's headers for a body: its length.
    HttpRequest ours = request;
    if (const auto* bytes = std::get_if<std::string>(&request.body)) {
      ours.headers.push_back({"Content-Length", std::to_string(bytes->size())});
    }
    EXPECT_EQ(SigV4Authorization(ours, signing, date), HeaderIn(head, "Authorization")) << head;
    EXPECT_EQ(head.find(signing.secret_key), std::string::npos);
  }
}

}  // namespace
}  // namespace ardenkeep

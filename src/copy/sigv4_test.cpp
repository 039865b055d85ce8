// The signer against published example values of the signature's authors, and the shape of the
// canonical request it builds for the cases object storage requests have.
#include "copy/sigv4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "crypto/hex.h"
#include "crypto/sha256.h"

namespace ardenkeep {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(SigV4Test, SigningKeyMatchesThePublishedDerivationExample) {
  EXPECT_EQ(EncodeHex(SigV4SigningKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215",
                                      "us-east-1", "iam")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

// The published example of a signed object GET with a Range header.
TEST(SigV4Test, AuthorizationMatchesThePublishedObjectGetExample) {
  HttpRequest request;
  request.url = "https://examplebucket.s3.amazonaws.com/test.txt";
  request.headers = {
      {"Range", "bytes=0-9"},
      {"x-amz-content-sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  const HttpSigV4 signing{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                          "us-east-1", "s3"};
  EXPECT_EQ(SigV4Authorization(request, signing, "20130524T000000Z"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4Test, CanonicalRequestShapes) {
  const std::string empty_hash = EncodeHex(Sha256::Of(""));
  const struct {
    const char* what;
    HttpRequest request;
    std::string expected;
  } cases[] = {
      {"no path, default port dropped, empty body hashed",
       {"GET", "https://Bucket.Example:443", {}, {}, {}, {}},
       "GET\n/\n\nhost:bucket.example\nx-amz-date:20261213T100000Z\n\nhost;x-amz-date\n" +
           empty_hash},
      {"query sorted, a parameter without value gets its '=', other port kept",
       {"GET", "http://127.0.0.1:9000/b?prefix=a%2Fb&list-type=2&uploads", {}, {}, {}, {}},
       "GET\n/b\nlist-type=2&prefix=a%2Fb&uploads=\nhost:127.0.0.1:9000\n"
       "x-amz-date:20261213T100000Z\n\nhost;x-amz-date\n" +
           empty_hash},
      {"headers lower-cased, trimmed, blanks folded, sorted; declared payload hash wins",
       {"PUT",
        "http://h/b/a%20b",
        {{"X-Amz-Content-Sha256", "UNSIGNED-PAYLOAD"}, {"Content-MD5", "  a  b "}},
        std::string("ignored"),
        {},
        {}},
       "PUT\n/b/a%20b\n\ncontent-md5:a b\nhost:h\nx-amz-content-sha256:UNSIGNED-PAYLOAD\n"
       "x-amz-date:20261213T100000Z\n\ncontent-md5;host;x-amz-content-sha256;x-amz-date\n"
       "UNSIGNED-PAYLOAD"},
      {"a body in memory is hashed",
       {"POST", "http://h/k?uploadId=7", {}, std::string("abc"), {}, {}},
       "POST\n/k\nuploadId=7\nhost:h\nx-amz-date:20261213T100000Z\n\nhost;x-amz-date\n" +
           EncodeHex(Sha256::Of("abc"))},
      {"a streamed body is unsigned unless declared",
       {"PUT", "http://h/k", {}, HttpFileRange{"/f", 0, 5}, {}, {}},
       "PUT\n/k\n\nhost:h\nx-amz-date:20261213T100000Z\n\nhost;x-amz-date\nUNSIGNED-PAYLOAD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SigV4CanonicalRequest(c.request, "20261213T100000Z"), c.expected) << c.what;
  }
}

TEST(SigV4Test, DateIsUtcInTheCompactForm) {
  using namespace std::chrono;
  EXPECT_EQ(SigV4Date(sys_days(2026y / 12 / 13) + 17h + 5min + 9s), "20261213T170509Z");
  EXPECT_EQ(SigV4Date(sys_seconds(seconds(0))), "19700101T000000Z");
}

TEST(SigV4Test, SigningAddsDateAndAuthorizationWithoutTheSecret) {
  HttpRequest request;
  request.method = "DELETE";
  request.url = "http://127.0.0.1:9000/bucket/key";
  request.sigv4 = HttpSigV4{"AKID", "top/secret+key", "eu-west-1", "s3"};
  SignSigV4(request, std::chrono::sys_days(std::chrono::year(2026) / 1 / 2));
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(FindHeader(request.headers, "x-amz-date"), "20260102T000000Z");
  const std::string authorization = FindHeader(request.headers, "Authorization").value_or("");
  EXPECT_THAT(authorization, HasSubstr("Credential=AKID/20260102/eu-west-1/s3/aws4_request"));
  EXPECT_THAT(authorization, Not(HasSubstr("secret")));

  HttpRequest unsigned_request;
  SignSigV4(unsigned_request, std::chrono::sys_seconds{});
  EXPECT_TRUE(unsigned_request.headers.empty());
}

}  // namespace
}  // namespace ardenkeep

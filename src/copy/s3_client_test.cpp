// The object storage client against a scripted HTTP client: the requests it makes (addresses,
// queries, headers, bodies) and how it reads the answers, errors included.
#include "copy/s3_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testing/fakes/scripted_http_client.h"

namespace ardenkeep {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Checked below against every header value, so the secret must reach the signer and appear nowhere
// else in the request.
const char kSecret[] = "s3cr3t/Key+value";

// The endpoint ends in "/" to show that Url drops it before adding the bucket.
S3Target Target(bool path_style) {
  return {"http://127.0.0.1:9000/", "eu-west-1", "backups", path_style, "AKID", kSecret};
}

// Path style puts the bucket after the endpoint and adds no slash for an empty key. Virtual-host
// style puts the bucket in the host and keeps "/" for the bucket itself. Keys keep their slashes,
// while every other reserved byte is escaped.
TEST(S3ClientTest, AddressesObjectsPathStyleAndVirtualHost) {
  fakes::ScriptedHttpClient http;
  const S3Client path(http, Target(true));
  S3Target virtual_target = Target(false);
  virtual_target.endpoint = "https://s3.example.com";
  const S3Client host(http, virtual_target);
  const struct {
    const S3Client& client;
    std::string key;
    std::string query;
    std::string url;
  } cases[] = {
      {path, "srv/db/Sales(20261213).ful", "",
       "http://127.0.0.1:9000/backups/srv/db/Sales%2820261213%29.ful"},
      {path, "a b/\xC3\xA9t\xC3\xA9?#&+.bak", "",
       "http://127.0.0.1:9000/backups/a%20b/%C3%A9t%C3%A9%3F%23%26%2B.bak"},
      {path, "", "list-type=2", "http://127.0.0.1:9000/backups?list-type=2"},
      {host, "srv/db/x.inc", "uploads=", "https://backups.s3.example.com/srv/db/x.inc?uploads="},
      {host, "", "list-type=2", "https://backups.s3.example.com/?list-type=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.client.Url(c.key, c.query), c.url) << c.key;
}

TEST(S3ClientTest, PutSendsTheFileRangeSignedWithItsDigest) {
  fakes::ScriptedHttpClient http;
  S3Client client(http, Target(true));
  // The range with offset 0 and length 42 becomes the body, so the payload hash header reads
  // UNSIGNED-PAYLOAD and Content-MD5 passes through unchanged.
  EXPECT_TRUE(client.PutObject("k", {"/backups/x.ful", 0, 42}, "bWQ1").ok());
  ASSERT_EQ(http.requests.size(), 1u);
  const HttpRequest& put = http.requests[0];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(FindHeader(put.headers, "Content-MD5"), "bWQ1");
  EXPECT_EQ(FindHeader(put.headers, "x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
  const auto* range = std::get_if<HttpFileRange>(&put.body);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->path, "/backups/x.ful");
  EXPECT_EQ(range->length, 42u);
  ASSERT_TRUE(put.sigv4.has_value());
  EXPECT_EQ(put.sigv4->access_key, "AKID");
  EXPECT_EQ(put.sigv4->secret_key, kSecret);
  EXPECT_EQ(put.sigv4->region, "eu-west-1");
  EXPECT_EQ(put.sigv4->service, "s3");
  // The secret key may travel only inside sigv4, never in a header value.
  for (const HttpHeader& header : put.headers) EXPECT_THAT(header.value, Not(HasSubstr(kSecret)));
}

// Each answer goes to DeleteObject. Entities such as &amp; are read back as "&". A 429, a 5xx and
// no answer are retryable and a 4xx is not. An <Error> in a 200 fails without being retryable,
// because its status is neither 0, 429 nor 5xx.
TEST(S3ClientTest, ErrorsReadAsCodeAndMessage) {
  const struct {
    fakes::ScriptedHttpClient::Answer answer;
    bool retryable;
    std::string described;
  } cases[] = {
      {{403,
        "<?xml version=\"1.0\"?><Error><Code>SignatureDoesNotMatch</Code><Message>The request "
        "signature we calculated does not match &amp; so on</Message></Error>"},
       false,
       "SignatureDoesNotMatch (HTTP 403): The request signature we calculated does not match & "
       "so on"},
      {{404, "<Error><Code>NoSuchBucket</Code><Message>missing</Message></Error>"},
       false,
       "NoSuchBucket (HTTP 404): missing"},
      {{503, "<Error><Code>SlowDown</Code><Message>Reduce</Message></Error>"},
       true,
       "SlowDown (HTTP 503): Reduce"},
      {{429, ""}, true, "HTTP 429"},
      {{500, "not xml"}, true, "HTTP 500"},
      {{0, "", {}, "Connection reset by peer"},
       true,
       "no answer from the storage: Connection reset by peer"},
      {{200, "<Error><Code>InternalError</Code><Message>later</Message></Error>"},
       false,
       "InternalError (HTTP 200): later"},
  };
  for (const auto& c : cases) {
    fakes::ScriptedHttpClient http;
    http.script = {c.answer};
    S3Client client(http, Target(true));
    const S3Result result = client.DeleteObject("k");
    EXPECT_FALSE(result.ok()) << c.described;
    EXPECT_EQ(result.Retryable(), c.retryable) << c.described;
    EXPECT_EQ(result.Describe(), c.described);
  }
}

// With max_keys 2 the first page is cut and names "tok+/=", which the second request sends as
// tok%2B%2F%3D ahead of list-type. The size 12345678901 shows that sizes above 32 bits survive.
TEST(S3ClientTest, ListsPageAfterPage) {
  fakes::ScriptedHttpClient http;
  http.script = {
      {200,
       "<ListBucketResult><IsTruncated>true</IsTruncated><Contents><Key>p/a&amp;b.ful</Key>"
       "<Size>10</Size></Contents><Contents><Key>p/c.inc</Key><Size>0</Size></Contents>"
       "<NextContinuationToken>tok+/=</NextContinuationToken></ListBucketResult>"},
      {200,
       "<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>p/d.ful</Key>"
       "<Size>12345678901</Size></Contents></ListBucketResult>"},
  };
  S3Client client(http, Target(true));
  std::vector<S3Object> objects;
  ASSERT_TRUE(client.ListAllObjects("p/", objects, 2).ok());
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].key, "p/a&b.ful");
  EXPECT_EQ(objects[0].size, 10u);
  EXPECT_EQ(objects[2].size, 12345678901u);
  EXPECT_THAT(http.Lines(),
              ElementsAre("GET http://127.0.0.1:9000/backups?list-type=2&max-keys=2&prefix=p%2F",
                          "GET http://127.0.0.1:9000/backups?continuation-token=tok%2B%2F%3D&"
                          "list-type=2&max-keys=2&prefix=p%2F"));
}

// A truncated page with no token, a size of -1, and a 500 on the second page each end the listing.
// The request count equals the script length, so the 500 is not retried and no page is asked for
// after a failure.
TEST(S3ClientTest, ListingFailuresStopTheListing) {
  const std::vector<fakes::ScriptedHttpClient::Answer> cases[] = {
      {{200, "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>"}},
      {{200,
        "<ListBucketResult><Contents><Key>x</Key><Size>-1</Size></Contents></ListBucketResult>"}},
      {{200,
        "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t"
        "</NextContinuationToken></ListBucketResult>"},
       {500, ""}},
  };
  for (const auto& script : cases) {
    fakes::ScriptedHttpClient http;
    http.script = {script.begin(), script.end()};
    S3Client client(http, Target(true));
    std::vector<S3Object> objects;
    EXPECT_FALSE(client.ListAllObjects("", objects).ok()) << script[0].body;
    EXPECT_EQ(http.requests.size(), script.size());
  }
}

// Three HEADs in turn: a Content-Length above 4 GiB read whole, then a 404 that succeeds with no
// size, then a 403 that fails.
TEST(S3ClientTest, HeadTellsTheSizeOrThatThereIsNoObject) {
  fakes::ScriptedHttpClient http;
  http.script = {{200, "", {{"Content-Length", "6442450944"}}}, {404, ""}, {403, ""}};
  S3Client client(http, Target(true));
  std::optional<uint64_t> size;
  EXPECT_TRUE(client.HeadObject("k", size).ok());
  EXPECT_EQ(size, 6442450944u);
  EXPECT_TRUE(client.HeadObject("k", size).ok());
  EXPECT_EQ(size, std::nullopt);
  EXPECT_FALSE(client.HeadObject("k", size).ok());
  EXPECT_EQ(http.requests[0].method, "HEAD");
}

// The upload id "u/1+2" is escaped in every query, a 204 to the abort counts as ok, and the quotes
// of each ETag become &quot; in the completion body.
TEST(S3ClientTest, MultipartCallsCarryTheUploadAndTheParts) {
  fakes::ScriptedHttpClient http;
  http.script = {
      {200,
       "<InitiateMultipartUploadResult><UploadId>u/1+2</UploadId>"
       "</InitiateMultipartUploadResult>"},
      {200, "", {{"ETag", "\"e1\""}}},
      {200, "<CompleteMultipartUploadResult/>"},
      {204, ""},
  };
  S3Client client(http, Target(true));
  std::string upload_id;
  std::string etag;
  ASSERT_TRUE(client.CreateMultipartUpload("k", upload_id).ok());
  EXPECT_EQ(upload_id, "u/1+2");
  ASSERT_TRUE(client.UploadPart("k", upload_id, 1, {"/f", 0, 5}, "bWQ1", etag).ok());
  EXPECT_EQ(etag, "\"e1\"");
  // The second ETag never went through UploadPart; the completion numbers whatever list it is
  // given.
  ASSERT_TRUE(client.CompleteMultipartUpload("k", upload_id, {etag, "\"e2\""}).ok());
  ASSERT_TRUE(client.AbortMultipartUpload("k", upload_id).ok());
  EXPECT_THAT(http.Lines(),
              ElementsAre("POST http://127.0.0.1:9000/backups/k?uploads=",
                          "PUT http://127.0.0.1:9000/backups/k?partNumber=1&uploadId=u%2F1%2B2",
                          "POST http://127.0.0.1:9000/backups/k?uploadId=u%2F1%2B2",
                          "DELETE http://127.0.0.1:9000/backups/k?uploadId=u%2F1%2B2"));
  EXPECT_EQ(std::get<std::string>(http.requests[2].body),
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>&quot;e1&quot;</ETag>"
            "</Part><Part><PartNumber>2</PartNumber><ETag>&quot;e2&quot;</ETag></Part>"
            "</CompleteMultipartUpload>");
}

// A 200 without an UploadId and a 200 part answer without an ETag each fail.
TEST(S3ClientTest, AnswersWithoutWhatTheCallNeedsFail) {
  fakes::ScriptedHttpClient http;
  http.script = {{200, "<InitiateMultipartUploadResult/>"}, {200, ""}};
  S3Client client(http, Target(true));
  std::string upload_id;
  std::string etag;
  EXPECT_FALSE(client.CreateMultipartUpload("k", upload_id).ok());
  EXPECT_FALSE(client.UploadPart("k", "u", 1, {"/f", 0, 5}, "x", etag).ok());
}

}  // namespace
}  // namespace ardenkeep

// The copy engine through the real libcurl adapter against an S3-compatible server that checks
// every signature: what it uploads is there byte for byte, listings come page by page, and a
// multipart upload that fails is aborted on the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "copy/s3_client.h"
#include "copy/s3_upload.h"
#include "crypto/hex.h"
#include "crypto/sha256.h"
#include "platform/linux/curl_http_client.h"
#include "platform/native_file_system.h"
#include "testing/fakes/child_process.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One mebibyte (1048576 bytes); the upload tests size their cut-over point and parts in it.
constexpr uint64_t kMiB = 1 << 20;
// The server's built-in account.
const char kAccessKey[] = "S3RVER";
const char kSecretKey[] = "S3RVER";

std::string Content(size_t size) {
  std::string data(size, '\0');
  // The bytes follow a fixed pattern: for example, i = 0, 1, 2 give 0, 131 and 11 (262 % 251). The
  // i / 4093 term shifts the pattern every 4093 bytes, so a part that is misplaced or sent twice
  // changes the fetched bytes.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 4093) % 251);
  return data;
}

// The HTTP client of the tests: libcurl, except that the requests for part 2 of an upload find
// no server, as when the connection drops.
class PartTwoLost : public HttpClient {
 public:
  HttpResult Send(const HttpRequest& request, const BodySink& sink,
                  const HeadCheck& check) override {
    // The trailing "&" keeps the match to part 2 alone, so "partNumber=20&" does not match.
    if (request.url.find("partNumber=2&") != std::string::npos) {
      ++lost;
      // The failure text is returned with an empty head, so nothing reaches the server. Each retry
      // of the part lands here again and adds to `lost`.
      return {"Connection reset by peer", {}};
    }
    return curl.Send(request, sink, check);
  }
  CurlHttpClient curl;
  int lost = 0;
};

class S3StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = ARDENKEEP_S3_STANDIN_DIR;
    const std::string node = ARDENKEEP_NODE;
    // Skips when CMake found no node binary (its value ends in NOTFOUND) or when the s3rver
    // package has not been installed.
    if (node.ends_with("NOTFOUND") || !std::filesystem::exists(folder + "/node_modules/s3rver")) {
      GTEST_SKIP() << "the S3 stand-in is not installed: run `npm ci` in testing/s3-standin";
    }
    int out = -1;
    server_ = fakes::SpawnWithStdoutPipe(
        {node, "--openssl-legacy-provider", folder + "/serve.js", data_.dir(), "copies"}, "", out);
    // The server prints its address as its first line; the test waits up to 30 s for it.
    const std::string address = fakes::ReadFirstLine(out, milliseconds(30000));
    ASSERT_THAT(address, StartsWith("127.0.0.1:"));
    target_ = {"http://" + address, "us-east-1", "copies", true, kAccessKey, kSecretKey};
  }
  void TearDown() override { fakes::StopChild(server_, milliseconds(5000)); }

  // The object's bytes, fetched with a signed GET.
  std::string Fetch(const std::string& key, const std::string& query = "") {
    const std::string url = S3Client(curl_, target_).Url(key, query);
    // A signed GET has no body, so its content hash header is the SHA-256 of an empty string.
    HttpRequest get{"GET", url, {{"x-amz-content-sha256", EncodeHex(Sha256::Of(""))}}, {}, {}};
    get.sigv4 = HttpSigV4{kAccessKey, kSecretKey, "us-east-1", "s3"};
    std::string body;
    const HttpResult result = curl_.Send(get, [&body](std::string_view piece) {
      body.append(piece);
      return true;
    });
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.head.status, 200) << body;
    return body;
  }

  std::string Upload(HttpClient& http, const std::string& content, const std::string& key,
                     S3UploadOptions options = {}) {
    // Every upload rewrites the same local file, so an upload sends only the content it was given.
    const std::string path = files_.File("backup.bak");
    fakes::WriteWholeFile(path, content);
    S3Client client(http, target_);
    S3Uploader uploader(client, native_, clock_, options);
    return uploader.Upload(path, key);
  }

  fakes::TempDir data_;
  fakes::TempDir files_;
  pid_t server_ = -1;
  S3Target target_;
  CurlHttpClient curl_;
  NativeFileSystem native_;
  fakes::FakeClock clock_;
};

TEST_F(S3StandinTest, SmallFileArrivesWholeUnderAKeyWithSpacesAndUtf8) {
  const std::string key = "srv 1/Sal\xC3\xA9s/Sales(20261213) 0100.ful";
  const std::string content = Content(100000);
  // Upload returns an empty string on success and the error text otherwise.
  ASSERT_EQ(Upload(curl_, content, key), "");
  EXPECT_EQ(Fetch(key), content);

  S3Client client(curl_, target_);
  ASSERT_TRUE(client.DeleteObject(key).ok());
  // The size starts at 1, so the test only passes if HeadObject resets it to nullopt for the
  // deleted key.
  std::optional<uint64_t> size = 1;
  ASSERT_TRUE(client.HeadObject(key, size).ok());
  EXPECT_EQ(size, std::nullopt);
}

TEST_F(S3StandinTest, LargeFileArrivesWholeInParts) {
  S3UploadOptions options;
  options.single_put_below = 1 * kMiB;
  options.min_part_size = 5 * kMiB;  // the smallest part the storage takes
  // 12 MiB and 7 bytes is above single_put_below, so the upload goes multipart and needs more than
  // one 5 MiB part.
  const std::string content = Content(12 * kMiB + 7);
  ASSERT_EQ(Upload(curl_, content, "srv/Sales/big.ful", options), "");
  EXPECT_EQ(Fetch("srv/Sales/big.ful"), content);
}

TEST_F(S3StandinTest, ListingComesPageByPage) {
  std::set<std::string> keys;
  for (int i = 0; i < 5; ++i) {
    keys.insert("srv/db/f" + std::to_string(i) + ".inc");
    // Sizes run from 10 to 14, so each object's size shows its index.
    ASSERT_EQ(Upload(curl_, Content(10 + i), "srv/db/f" + std::to_string(i) + ".inc"), "");
  }
  // This object lies outside the "srv/" prefix, so no listing below may return it.
  ASSERT_EQ(Upload(curl_, "x", "other/f.inc"), "");
  S3Client client(curl_, target_);
  S3ListPage page;
  // With a page size of 2 and five matching keys, the first page is full and must carry a
  // continuation token.
  const S3Result first = client.ListObjects("srv/", "", 2, page);
  ASSERT_TRUE(first.ok()) << first.Describe();
  EXPECT_EQ(page.objects.size(), 2u);
  EXPECT_NE(page.next_token, "");

  std::vector<S3Object> objects;
  const S3Result all = client.ListAllObjects("srv/", objects, 2);
  ASSERT_TRUE(all.ok()) << all.Describe();
  std::set<std::string> listed;
  for (const S3Object& object : objects) {
    listed.insert(object.key);
    // key[8] is the digit right after "srv/db/f". For example, "srv/db/f3.inc" must have size 13.
    EXPECT_EQ(object.size, 10 + static_cast<uint64_t>(object.key[8] - '0'));
  }
  EXPECT_EQ(listed, keys);
  // The set comparison hides duplicates; the count check catches a page that was returned twice.
  EXPECT_EQ(objects.size(), keys.size());
}

TEST_F(S3StandinTest, FailedMultipartUploadIsAbortedOnTheServer) {
  S3UploadOptions options;
  options.single_put_below = 1 * kMiB;
  options.min_part_size = 5 * kMiB;
  // A short backoff keeps the failing part's retries quick.
  options.first_backoff = milliseconds(1);
  PartTwoLost http;
  const std::string error = Upload(http, Content(11 * kMiB), "srv/Sales/lost.ful", options);
  EXPECT_EQ(error,
            "UploadPart 2 of srv/Sales/lost.ful: no answer from the storage: Connection "
            "reset by peer");
  // Three sends of part 2 are made and all are lost before the uploader gives up.
  EXPECT_EQ(http.lost, 3);

  // The server keeps no upload in progress, and no object.
  S3Client client(curl_, target_);
  std::optional<uint64_t> size;
  ASSERT_TRUE(client.HeadObject("srv/Sales/lost.ful", size).ok());
  EXPECT_EQ(size, std::nullopt);
  // The "uploads=" query on the bucket lists multipart uploads in progress. With no <Upload>
  // element, the abort reached the server.
  EXPECT_THAT(Fetch("", "uploads="), Not(HasSubstr("<Upload>")));

  // And without the lost connection, the same upload leaves nothing in progress either.
  ASSERT_EQ(Upload(curl_, Content(11 * kMiB), "srv/Sales/lost.ful", options), "");
  EXPECT_THAT(Fetch("", "uploads="), Not(HasSubstr("<Upload>")));
}

TEST_F(S3StandinTest, WrongSecretIsRefusedWithoutShowingIt) {
  // A wrong secret makes the server refuse the signature. The error text must report the refusal
  // without ever containing the secret.
  target_.secret_key = "not-the-secret-4711";
  const std::string error = Upload(curl_, "hello", "k");
  EXPECT_THAT(error, HasSubstr("SignatureDoesNotMatch (HTTP 403)"));
  EXPECT_THAT(error, Not(HasSubstr("not-the-secret-4711")));
}

}  // namespace
}  // namespace ardenkeep

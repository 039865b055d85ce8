// The uploader against a scripted HTTP client and real files: how it cuts a file, what it sends,
// and how it retries, gives up and cleans up. The fake clock takes the back-off sleeps.
#include "copy/s3_upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "crypto/base64.h"
#include "crypto/md5.h"
#include "platform/native_file_system.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/scripted_http_client.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Answer = fakes::ScriptedHttpClient::Answer;

constexpr uint64_t kMiB = 1 << 20;
const char kSecret[] = "very/secret+key";

// Encodes the digest the way NextDigest does, so each sent Content-MD5 can be checked against a
// slice of the content.
std::string Md5Of(const std::string& bytes) {
  const Md5::Digest digest = Md5::Of(bytes);
  return EncodeBase64({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

// Bytes whose parts all differ, so a part sent from the wrong offset shows.
std::string Content(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 4096) % 251);
  return data;
}

// 80 MiB × 1000 bytes fit exactly 10,000 parts of 8 MiB, so one byte more needs 9 MiB parts. The
// last check proves every result keeps the part count within kMaxUploadParts.
TEST(S3PartSizeTest, FitsTheLargestFileInTheAllowedParts) {
  const uint64_t kTiB = kMiB << 20;
  const struct {
    uint64_t file;
    uint64_t part;
  } cases[] = {
      {64 * kMiB, 8 * kMiB},
      {80 * kMiB * 1000, 8 * kMiB},      // exactly 10,000 parts of 8 MiB
      {80 * kMiB * 1000 + 1, 9 * kMiB},  // one byte more needs larger parts
      {100 * 1024 * kMiB, 11 * kMiB},    // 100 GiB
      {5 * kTiB, 525 * kMiB},
  };
  for (const auto& c : cases) {
    const uint64_t part = S3PartSize(c.file, 8 * kMiB);
    EXPECT_EQ(part, c.part) << c.file;
    EXPECT_LE((c.file + part - 1) / part, kMaxUploadParts) << c.file;
  }
}

class S3UploaderTest : public ::testing::Test {
 protected:
  // Small limits make a file of 2 MiB or more go in parts of 1 MiB. A 2.5 MiB file gives three
  // parts, the last of half a MiB; a file of 2 MiB plus 10 bytes gives a last part of 10 bytes.
  S3UploaderTest() {
    options.single_put_below = 2 * kMiB;
    options.min_part_size = 1 * kMiB;
  }

  // Writes the content to the same file each time and builds a new client and uploader. The
  // scripted HTTP client and the fake clock carry over between calls.
  std::string Upload(const std::string& content) {
    fakes::WriteWholeFile(file, content);
    S3Client client(http, {"http://127.0.0.1:9000", "us-east-1", "b", true, "AKID", kSecret});
    NativeFileSystem files;
    S3Uploader uploader(client, files, clock, options);
    return uploader.Upload(file, "srv/db/x.ful");
  }

  // The upload id up1 is what the abort checks later look for in the DELETE address.
  static Answer Created() { return {200, "<UploadId>up1</UploadId>"}; }
  static Answer Part(int n) { return {200, "", {{"ETag", "\"e" + std::to_string(n) + "\""}}}; }
  static Answer Stored(uint64_t size) {
    return {200, "", {{"Content-Length", std::to_string(size)}}};
  }

  // The methods of the requests, with the part number of each part.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const HttpRequest& request : http.requests) {
      const size_t part = request.url.find("partNumber=");
      calls.push_back(
          request.method +
          (part == std::string::npos ? "" : " part " + request.url.substr(part + 11, 1)) +
          (request.url.ends_with("?uploads=") ? " create" : ""));
    }
    return calls;
  }

  fakes::TempDir dir;
  std::string file = dir.File("x.ful");
  fakes::ScriptedHttpClient http;
  fakes::FakeClock clock;
  S3UploadOptions options;
};

// Five bytes are below single_put_below, so one PUT carries the whole range from offset 0 and a
// HEAD confirms 5 bytes.
TEST_F(S3UploaderTest, SmallFileGoesInOnePutCheckedByItsDigestAndSize) {
  http.script = {{200, ""}, Stored(5)};
  EXPECT_EQ(Upload("hello"), "");
  EXPECT_THAT(Calls(), ElementsAre("PUT", "HEAD"));
  EXPECT_EQ(FindHeader(http.requests[0].headers, "Content-MD5"), "XUFAKrxLKna5cZ2REBfFkg==");
  const auto& range = std::get<HttpFileRange>(http.requests[0].body);
  EXPECT_EQ(range.path, file);
  EXPECT_EQ(range.offset, 0u);
  EXPECT_EQ(range.length, 5u);
}

TEST_F(S3UploaderTest, LargeFileGoesInPartsFromTheRightOffsets) {
  // A 2.5 MiB file gives parts at 0, 1 and 2 MiB. Each Content-MD5 must match the slice at its
  // part's offset, which proves the reader and the ranges stay in step.
  const std::string content = Content(2 * kMiB + kMiB / 2);
  http.script = {Created(),
                 Part(1),
                 Part(2),
                 Part(3),
                 {200, "<CompleteMultipartUploadResult/>"},
                 Stored(content.size())};
  EXPECT_EQ(Upload(content), "");
  EXPECT_THAT(Calls(),
              ElementsAre("POST create", "PUT part 1", "PUT part 2", "PUT part 3", "POST", "HEAD"));
  for (int part = 0; part < 3; ++part) {
    const HttpRequest& request = http.requests[1 + part];
    const auto& range = std::get<HttpFileRange>(request.body);
    EXPECT_EQ(range.offset, part * kMiB);
    EXPECT_EQ(range.length, part < 2 ? kMiB : kMiB / 2);
    EXPECT_EQ(FindHeader(request.headers, "Content-MD5"),
              Md5Of(content.substr(range.offset, range.length)));
  }
  EXPECT_THAT(std::get<std::string>(http.requests[4].body),
              HasSubstr("<PartNumber>3</PartNumber><ETag>&quot;e3&quot;</ETag>"));
}

// Each case: what answers part 2's tries; whether the upload ends well, and how long the
// back-off waited.
TEST_F(S3UploaderTest, PartsAreRetriedOnBusyAnswersAndLostConnections) {
  // The waits follow the doubling from 1000 ms. One retry waits 1000 ms, and two retries wait 1000
  // + 2000 = 3000 ms. Three failures also wait 3000 ms because no sleep follows the last try, and
  // a 403 is not retried and waits nothing.
  const struct {
    const char* what;
    std::vector<Answer> part_two;
    bool succeeds;
    milliseconds waited;
    std::string error;
  } cases[] = {
      {"503 then success",
       {{503, "<Error><Code>SlowDown</Code></Error>"}, Part(2)},
       true,
       milliseconds(1000),
       ""},
      {"429 twice then success", {{429, ""}, {429, ""}, Part(2)}, true, milliseconds(3000), ""},
      {"connection reset then success",
       {{0, "", {}, "Connection reset by peer"}, Part(2)},
       true,
       milliseconds(1000),
       ""},
      {"failing every try",
       {{500, "<Error><Code>InternalError</Code><Message>boom</Message></Error>"},
        {500, "<Error><Code>InternalError</Code><Message>boom</Message></Error>"},
        {500, "<Error><Code>InternalError</Code><Message>boom</Message></Error>"}},
       false,
       milliseconds(3000),
       "UploadPart 2 of srv/db/x.ful: InternalError (HTTP 500): boom"},
      {"refused at once",
       {{403, "<Error><Code>AccessDenied</Code><Message>no</Message></Error>"}},
       false,
       milliseconds(0),
       "UploadPart 2 of srv/db/x.ful: AccessDenied (HTTP 403): no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http.requests.clear();
    // The clock is reset so that SteadyNow measures only this case's sleeps, counted from zero.
    clock = fakes::FakeClock();
    http.script = {Created(), Part(1)};
    http.script.insert(http.script.end(), c.part_two.begin(), c.part_two.end());
    if (c.succeeds) {
      // After part 2 come part 3, the completion, and a HEAD reporting the 2 MiB + 10 byte size.
      http.script.insert(http.script.end(), {Part(3), {200, ""}, Stored(2 * kMiB + 10)});
    } else {
      http.script.push_back({204, ""});  // the abort
    }
    EXPECT_EQ(Upload(Content(2 * kMiB + 10)), c.error);
    EXPECT_EQ(clock.SteadyNow(), c.waited);
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    if (c.succeeds) {
      EXPECT_EQ(calls.back(), "HEAD");
    } else {
      EXPECT_EQ(calls.back(), "DELETE");  // the upload aborted
      EXPECT_THAT(http.requests.back().url, HasSubstr("uploadId=up1"));
      // Create and part 1, then each try of part 2, then one DELETE: no part 3 is sent after the
      // failure.
      EXPECT_EQ(calls.size(), 2 + c.part_two.size() + 1);
    }
  }
}

// A refused completion is aborted too. When the abort fails with a 404, which is not retryable,
// its description is appended after the first error, and the DELETE is still the last request.
TEST_F(S3UploaderTest, FailuresAfterTheStartAbortTheUpload) {
  const struct {
    const char* what;
    std::vector<Answer> script;
    std::string error;
  } cases[] = {
      {"completion refused",
       {Created(), Part(1), Part(2), {400, "<Error><Code>InvalidPart</Code></Error>"}, {204, ""}},
       "CompleteMultipartUpload srv/db/x.ful: InvalidPart (HTTP 400)"},
      {"abort failing too",
       {Created(),
        Part(1),
        {400, "<Error><Code>BadDigest</Code></Error>"},
        {404, "<Error><Code>NoSuchUpload</Code></Error>"}},
       "UploadPart 2 of srv/db/x.ful: BadDigest (HTTP 400); AbortMultipartUpload: NoSuchUpload "
       "(HTTP 404)"},
  };
  for (const auto& c : cases) {
    http.requests.clear();
    http.script = {c.script.begin(), c.script.end()};
    EXPECT_EQ(Upload(Content(kMiB * 2)), c.error) << c.what;
    EXPECT_EQ(http.requests.back().method, "DELETE") << c.what;
  }
}

// A size that differs, an object the HEAD cannot find, a refused PUT and a connection that never
// answers each give their own line; a refused PUT is not retried, and none of the lines may
// contain the secret key.
TEST_F(S3UploaderTest, UploadFailsWhenTheObjectIsNotTheFile) {
  const struct {
    const char* what;
    std::vector<Answer> script;
    std::string error;
  } cases[] = {
      {"size differs",
       {{200, ""}, Stored(4)},
       "the object srv/db/x.ful holds 4 bytes, the file 5 bytes"},
      {"object missing",
       {{200, ""}, {404, ""}},
       "the object srv/db/x.ful holds nothing, the file 5 bytes"},
      {"put refused",
       {{400, "<Error><Code>BadDigest</Code><Message>x</Message></Error>"}},
       "PutObject srv/db/x.ful: BadDigest (HTTP 400): x"},
      {"no answer on every try",
       {{0, "", {}, "Failed to connect"},
        {0, "", {}, "Failed to connect"},
        {0, "", {}, "Failed to connect"}},
       "PutObject srv/db/x.ful: no answer from the storage: Failed to connect"},
  };
  for (const auto& c : cases) {
    http.requests.clear();
    http.script = {c.script.begin(), c.script.end()};
    const std::string error = Upload("hello");
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_THAT(error, Not(HasSubstr(kSecret)));
  }
}

// FileSize fails before the file is opened, so the uploader returns before sending any request.
TEST_F(S3UploaderTest, MissingFileSendsNothing) {
  NativeFileSystem files;
  S3Client client(http, {"http://127.0.0.1:9000", "us-east-1", "b", true, "AKID", kSecret});
  S3Uploader uploader(client, files, clock, options);
  EXPECT_THAT(uploader.Upload(dir.File("gone.ful"), "k"), HasSubstr("missing"));
  EXPECT_THAT(http.requests, IsEmpty());
}

}  // namespace
}  // namespace ardenkeep

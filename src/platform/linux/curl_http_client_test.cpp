// The libcurl adapter as a general HTTP client, against a small peer on 127.0.0.1 that answers,
// fails and stalls as a web host may.
#include "platform/linux/curl_http_client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/fakes/http_peer.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const HttpLimits kShort{milliseconds(1000), milliseconds(400), milliseconds(3000)};
// How much later than its limit a wait may end on a busy machine.
constexpr milliseconds kLateness{700};

using fakes::Answer;
using fakes::Answering;
using Peer = fakes::HttpPeer;

// Bytes that text handling would spoil.
std::string Binary(size_t size) {
  std::string data;
  for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>((i * 7) % 256));
  return data;
}

std::string HeadOf(const std::string& request) {
  return request.substr(0, request.find("\r\n\r\n") + 4);
}
std::string BodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  BodySink Collect() {
    return [this](std::string_view piece) {
      received.append(piece);
      ++pieces;
      return true;
    };
  }
  HttpRequest Request(std::string method, std::string url, HttpBody body = {}) {
    return {std::move(method), std::move(url), {}, std::move(body), kShort};
  }

  CurlHttpClient http;
  std::string received;
  int pieces = 0;
};

TEST_F(CurlHttpClientTest, PutsAFileRangeWithTheCallersHeadersAndReadsTheAnswersHeaders) {
  fakes::TempDir dir;
  const std::string file = (dir.path() / "backup.bak").string();
  const std::string content = Binary(400000);
  fakes::WriteWholeFile(file, content);
  Peer peer(Answering(Answer(200, "", "ETag: \"part-2\"\r\nx-amz-request-id: R1\r\n")));
  HttpRequest put = Request("PUT", peer.url("/bucket/key?partNumber=2&uploadId=u"),
                            HttpFileRange{file, 1000, 300000});
  put.headers = {{"x-amz-date", "20261213T000000Z"}, {"Content-Type", "application/octet-stream"}};
  const HttpResult result = http.Send(put, Collect());
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.head.status, 200);
  EXPECT_EQ(FindHeader(result.head.headers, "etag"), "\"part-2\"");
  EXPECT_EQ(FindHeader(result.head.headers, "X-Amz-Request-Id"), "R1");

  const std::vector<std::string> requests = peer.Received();
  ASSERT_EQ(requests.size(), 1u);
  const std::string head = HeadOf(requests[0]);
  EXPECT_THAT(head, StartsWith("PUT /bucket/key?partNumber=2&uploadId=u HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nx-amz-date: 20261213T000000Z\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Length: 300000\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Type: application/octet-stream\r\n"));
  // Nothing the caller did not ask for: no Accept, no Expect, no User-Agent.
  for (const char* unasked : {"Accept", "Expect", "User-Agent"}) {
    EXPECT_THAT(head, ::testing::Not(HasSubstr(std::string("\r\n") + unasked + ":"))) << unasked;
  }
  EXPECT_TRUE(BodyOf(requests[0]) == content.substr(1000, 300000));
}

// Any method goes out as asked, with the body that comes with it; HEAD takes no body.
TEST_F(CurlHttpClientTest, EveryMethodGoesOutWithItsBody) {
  struct Source : HttpBodySource {
    uint64_t Length() const override { return 5; }
    bool Read(size_t, std::string& chunk, std::string&) override {
      chunk = sent ? "" : "piece";
      sent = true;
      return true;
    }
    bool sent = false;
  } source;
  const struct {
    std::string method;
    HttpBody body;
    std::string wire_body;
  } cases[] = {
      {"GET", {}, ""},           {"HEAD", {}, ""},
      {"DELETE", {}, ""},        {"POST", std::string("<Delete/>"), "<Delete/>"},
      {"PUT", &source, "piece"}, {"PATCH", std::string(""), ""},
  };
  for (const auto& c : cases) {
    Peer peer(Answering(Answer(204, "")));
    received.clear();
    const HttpResult result = http.Send(Request(c.method, peer.url("/o"), c.body), Collect());
    EXPECT_EQ(result.failure, "") << c.method;
    EXPECT_EQ(result.head.status, 204) << c.method;
    const std::vector<std::string> requests = peer.Received();
    ASSERT_EQ(requests.size(), 1u) << c.method;
    EXPECT_THAT(requests[0], StartsWith(c.method + " /o HTTP/1.1\r\n"));
    EXPECT_EQ(BodyOf(requests[0]), c.wire_body) << c.method;
  }
}

// The body streams into the sink, whatever the status: an error's body is the caller's to read,
// unless the head check declines it.
TEST_F(CurlHttpClientTest, BodiesStreamIntoTheSinkUnlessTheHeadCheckDeclinesThem) {
  const std::string payload = Binary(300000);
  Peer ok(Answering(Answer(200, payload)));
  EXPECT_EQ(http.Send(Request("GET", ok.url("/big")), Collect()).failure, "");
  EXPECT_TRUE(received == payload);
  EXPECT_GT(pieces, 1);

  Peer error(Answering(Answer(404, "<Error>NoSuchKey</Error>")));
  received.clear();
  HttpResult result = http.Send(Request("GET", error.url("/gone")), Collect());
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.head.status, 404);
  EXPECT_EQ(received, "<Error>NoSuchKey</Error>");

  received.clear();
  result = http.Send(Request("GET", error.url("/gone")), Collect(),
                     [](const HttpResponseHead& head) { return head.status == 200; });
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.head.status, 404);
  EXPECT_EQ(received, "");

  const BodySink refusing = [](std::string_view) { return false; };
  EXPECT_NE(http.Send(Request("GET", ok.url("/big")), refusing).failure, "");
}

// Silence before the head and silence in the middle of the body both end at the stall limit.
TEST_F(CurlHttpClientTest, AStalledServerFailsAtTheStallLimit) {
  for (const std::string sent :
       {"", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nxx"}) {
    Peer peer([&sent](Peer& self, int fd) {
      self.ReadRequest(fd);
      Peer::Send(fd, sent);
      Peer::Hold(fd);
    });
    const auto start = steady_clock::now();
    const HttpResult result = http.Send(Request("GET", peer.url("/slow")), Collect());
    const auto waited = steady_clock::now() - start;
    EXPECT_EQ(result.failure, "no data moved for 400 ms") << sent.size();
    EXPECT_GE(waited, kShort.stall) << sent.size();
    EXPECT_LT(waited, kShort.stall + kLateness) << sent.size();
  }
}

TEST_F(CurlHttpClientTest, ABodyThatCannotBeReadFailsBeforeAnythingGoesOut) {
  fakes::TempDir dir;
  const std::string file = (dir.path() / "short.bak").string();
  fakes::WriteWholeFile(file, "12345");
  Peer peer(Answering(Answer(200, "")));
  for (const HttpFileRange& range :
       {HttpFileRange{file, 2, 4}, HttpFileRange{file + ".missing", 0, 1}}) {
    EXPECT_THAT(http.Send(Request("PUT", peer.url("/o"), range), Collect()).failure,
                HasSubstr(range.path))
        << range.path;
  }
  EXPECT_TRUE(peer.Received().empty());
}

}  // namespace
}  // namespace ardenkeep

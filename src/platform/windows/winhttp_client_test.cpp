// The WinHTTP adapter, as the monitoring channel uses it and as a general client, against HTTP
// peers on 127.0.0.1 that answer, fail, stall, drip and cut their answers short as a real web host
// may.
#include "platform/windows/winhttp_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"
#include "monitor/monitor_http.h"
#include "testing/fakes/temp_dir.h"
#include "testing/windows/loopback_peer.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_windows::LoopbackPeer;
using testing_windows::PeerConnection;
using testing_windows::UnusedPort;

// Short limits, so a stall costs a fraction of the service's real waits; not much shorter, or
// a busy machine under Wine trips them where nothing stalls.
const HttpTimeouts kShort{milliseconds(1000), milliseconds(1000), milliseconds(2500)};
// How much later than its limit a wait may end on a busy machine.
constexpr milliseconds kLateness{700};

// The reason phrase is a bare X, which the client never reads. Connection: close makes the peer
// end the connection after this one answer, and the Content-Length always matches the body's real
// size.
std::string Answer(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// A peer that reads one request per connection and sends `answer` to each.
LoopbackPeer::Script Answering(std::string answer) {
  // The answer is captured by value, so each connection the peer serves sends its own copy of the
  // same text.
  return [answer](PeerConnection& c) {
    c.ReadHttpRequest();
    c.Send(answer);
  };
}

// Bytes that text handling would spoil, more than one read takes.
std::string Binary(size_t size) {
  // Byte i is (i*7) mod 256. For example, i=0 gives a NUL and i=75 gives 525 mod 256 = 13, a
  // carriage return, so any text or line-ending conversion would change the data.
  std::string data;
  for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>((i * 7) % 256));
  return data;
}

// The value of `name` in a request's head.
std::string HeaderOf(const std::string& request, const std::string& name) {
  // The search includes the leading CRLF, so the request line cannot match, and only the first
  // header with this exact casing counts. It returns empty both when the header is absent and when
  // its value is empty.
  const size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // This skips the two bytes of CRLF before the name and the two bytes of ": " after it. For
  // Accept found at position p, the value starts at p+6+4.
  const size_t start = at + name.size() + 4;
  return request.substr(start, request.find("\r\n", start) - start);
}

// A 300000-byte body is more than one read takes, since ReadBody asks for at most 64 KiB at a
// time, so the body arrives across several reads and through the sink in pieces.
TEST(WinHttpClient, GetReturnsTheBodyAndSendsTheClientHeaders) {
  const std::string body = Binary(300000);
  LoopbackPeer peer(Answering(Answer(200, body)));
  WinHttpClient client;
  MonitorHttp http(client, kShort);
  EXPECT_EQ(http.Get(peer.url("/isValidServer.php?x=1")), body);
  const std::vector<std::string> requests = peer.Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0], StartsWith("GET /isValidServer.php?x=1 HTTP/1.1\r\n"));
  EXPECT_EQ(HeaderOf(requests[0], "Accept"), "text/html, */*");
  EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(HeaderOf(requests[0], "Content-Type"), "application/json;charset=euc-kr");
}

// Without a Content-Length, ContentLength yields nothing, so ReadBody has no expected size to
// check. The body is simply whatever arrives before the peer closes.
TEST(WinHttpClient, ABodyThatEndsWithTheConnectionIsWhole) {
  LoopbackPeer peer([](PeerConnection& c) {
    c.ReadHttpRequest();
    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n1");
  });
  WinHttpClient client;
  MonitorHttp http(client, kShort);
  EXPECT_EQ(http.Get(peer.url("/isValidServer.php")), "1");
}

TEST(WinHttpClient, FailedAnswersRaise) {
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"server error", Answer(500, "1")},
      {"not found", Answer(404, "")},
      {"redirect, not followed",
       "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n1"},
      {"too long to hold", Answer(200, std::string(kMaxHttpBodyBytes + 1, 'x'))},
  };
  // Every case must raise for both a Get and a PostForm. With redirects disabled on the request
  // handle, the 302 is returned as the answer and is not followed.
  for (const auto& c : cases) {
    LoopbackPeer peer(Answering(c.answer));
    WinHttpClient client;
    MonitorHttp http(client, kShort);
    EXPECT_THROW(http.Get(peer.url("/isValidServer.php")), ArdenkeepError) << c.name;
    EXPECT_THROW(http.PostForm(peer.url("/API/BK_SendError.php"), {{"SORT", "ER"}}), ArdenkeepError)
        << c.name;
    // Two requests means the Get and the PostForm were each sent exactly once, with no second
    // request to /elsewhere.
    EXPECT_EQ(peer.Received(2).size(), 2u) << c.name;  // one request each, nothing followed
  }
  WinHttpClient client;
  MonitorHttp http(client, kShort);
  // Nothing listens on this port, so the connection is refused. The ftp address is rejected by
  // Crack before any handle is opened.
  const std::string nobody = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
  EXPECT_THROW(http.Get(nobody), ArdenkeepError);
  EXPECT_THROW(http.Get("ftp://127.0.0.1/x"), ArdenkeepError);
}

// Silence before the head and silence in the middle of the body both end at the idle limit.
TEST(WinHttpClient, AStalledServerFailsAtTheIdleLimit) {
  // An empty send leaves the client waiting for the head, which Open bounds at min(stall, whole) =
  // 1000 ms. The second answer sends its head and 2 of 1000 bytes and then goes silent, so the
  // next BoundNextWait ends at the 1000 ms stall limit.
  for (const std::string sent :
       {"", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nxx"}) {
    LoopbackPeer peer([&sent](PeerConnection& c) {
      c.ReadHttpRequest();
      c.Send(sent);
      c.Hold();
    });
    WinHttpClient client;
    MonitorHttp http(client, kShort);
    const auto start = steady_clock::now();
    EXPECT_THROW(http.Get(peer.url("/isValidServer.php")), ArdenkeepError);
    const auto waited = steady_clock::now() - start;
    // The wait must last at least the 1000 ms limit and end before 1700 ms.
    EXPECT_GE(waited, kShort.idle) << sent.size();
    EXPECT_LT(waited, kShort.idle + kLateness) << sent.size();
  }
}

// A byte every 100 ms never trips the idle limit; only the deadline ends the request.
TEST(WinHttpClient, ADripIsCutAtTheRequestDeadline) {
  // Each byte arrives within 100 ms, well under the 1000 ms stall limit. As the deadline nears,
  // BoundNextWait shrinks each wait to what is left: at 2450 ms the wait is min(1000, 50) = 50 ms.
  // Once nothing is left, Deadline::Waiting reports the whole limit instead of WinHTTP's wording.
  LoopbackPeer peer([](PeerConnection& c) {
    c.ReadHttpRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
    // The loop stops once a send fails, which happens after the client has closed the connection.
    for (int i = 0; i < 100 && c.Send("x"); ++i) ::Sleep(100);
  });
  WinHttpClient client;
  MonitorHttp http(client, kShort);
  const auto start = steady_clock::now();
  try {
    http.Get(peer.url("/isValidServer.php"));
    ADD_FAILURE() << "a dripped answer was taken";
  } catch (const ArdenkeepError& e) {
    EXPECT_THAT(e.what(), HasSubstr("not done within 2500 ms"));
  }
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, kShort.request);
  EXPECT_LT(waited, kShort.request + kLateness);
}

TEST(WinHttpClient, FormGoesOutAsOnePartPerFieldAndItsTypeStays) {
  LoopbackPeer peer(Answering(Answer(200, "ok")));
  WinHttpClient client;
  MonitorHttp http(client, kShort);
  // The explicit length of 13 keeps the embedded NUL. The value mixes a plus sign, percent
  // escapes, CRLF, a control byte, a backslash and two bytes above 0x7F, and the expected body
  // below requires all of them to go out unencoded inside the multipart part.
  const std::string odd = std::string("a+b%20c\r\n\x01\\z\0\xB9\xE9", 13);
  EXPECT_EQ(
      http.PostForm(peer.url("/API/BK_SendError.php"), {{"SORT", "ER"}, {"ID", ""}, {"ITEM", odd}}),
      "ok");
  // This Get follows the post so the test can check which Content-Type a plain Get carries.
  http.Get(peer.url("/isValidServer.php"));

  const std::vector<std::string> requests = peer.Received(2);
  ASSERT_EQ(requests.size(), 2u);
  const std::string& post = requests[0];
  EXPECT_THAT(post, StartsWith("POST /API/BK_SendError.php HTTP/1.1\r\n"));
  const std::string type = HeaderOf(post, "Content-Type");
  ASSERT_THAT(type, StartsWith("multipart/form-data; boundary="));
  // The boundary is everything after the first '=' in the header value.
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(post.substr(post.find("\r\n\r\n") + 4),
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"SORT\"\r\n\r\nER\r\n" +
                "--" + boundary + "\r\nContent-Disposition: form-data; name=\"ID\"\r\n\r\n\r\n" +
                "--" + boundary + "\r\nContent-Disposition: form-data; name=\"ITEM\"\r\n\r\n" +
                odd + "\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(HeaderOf(post, "Accept"), "text/html, */*");
  // The Get carries the very same Content-Type header as the post, boundary included.
  EXPECT_EQ(HeaderOf(requests[1], "Content-Type"), type);
}

// --- The client as a general one: any method, the caller's headers, bodies from files ---

const HttpLimits kShortLimits{kShort.connect, kShort.idle, kShort.request};

std::string BodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

TEST(WinHttpGeneral, PutsAFileRangeWithTheCallersHeadersAndReadsTheAnswersHeaders) {
  fakes::TempDir dir;
  const std::string file = (dir.path() / "backup.bak").string();
  const std::string content = Binary(400000);
  fakes::WriteWholeFile(file, content);
  // The peer answers with only an ETag and an empty body, so the result's head comes from ReadHead
  // and the sink is never fed.
  LoopbackPeer peer(Answering(
      "HTTP/1.1 200 OK\r\nETag: \"part-2\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
  // The body is bytes 1000 to 300999 of a 400000-byte file. SendRequest takes the Content-Length
  // from the body source's Length, so 300000 is announced.
  HttpRequest put{
      "PUT",
      peer.url("/bucket/key?partNumber=2&uploadId=u"),
      {{"x-amz-date", "20261213T000000Z"}, {"Content-Type", "application/octet-stream"}},
      HttpFileRange{file, 1000, 300000},
      kShortLimits};
  WinHttpClient http;
  const HttpResult result = http.Send(put, [](std::string_view) { return true; });
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.head.status, 200);
  EXPECT_EQ(FindHeader(result.head.headers, "etag"), "\"part-2\"");
  const std::vector<std::string> requests = peer.Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0], StartsWith("PUT /bucket/key?partNumber=2&uploadId=u HTTP/1.1\r\n"));
  EXPECT_EQ(HeaderOf(requests[0], "x-amz-date"), "20261213T000000Z");
  EXPECT_EQ(HeaderOf(requests[0], "Content-Length"), "300000");
  // WinHttpOpen is given no agent name, so no User-Agent header goes out, and HeaderOf returns
  // empty for the missing header.
  EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), "");
  // EXPECT_TRUE keeps a mismatch from printing two 300000-byte strings.
  EXPECT_TRUE(BodyOf(requests[0]) == content.substr(1000, 300000));
}

TEST(WinHttpGeneral, EveryMethodGoesOutAndErrorBodiesAreTheCallers) {
  const struct {
    std::string method;
    HttpBody body;
    std::string wire_body;
  } cases[] = {
      {"HEAD", {}, ""},
      {"DELETE", {}, ""},
      {"POST", std::string("<Delete/>"), "<Delete/>"},
  };
  for (const auto& c : cases) {
    // A HEAD's answer tells the length of a body it does not carry.
    LoopbackPeer peer(Answering(
        c.method == "HEAD" ? "HTTP/1.1 404 X\r\nContent-Length: 8\r\nConnection: close\r\n\r\n"
                           : Answer(404, "<Error/>")));
    std::string received;
    WinHttpClient http;
    const HttpResult result = http.Send({c.method, peer.url("/o"), {}, c.body, kShortLimits},
                                        [&received](std::string_view piece) {
                                          received.append(piece);
                                          return true;
                                        });
    // A 404 is not a failure for Send, since failure only covers transport and size. With no
    // HeadCheck given, the error body goes to the sink.
    EXPECT_EQ(result.failure, "") << c.method;
    EXPECT_EQ(result.head.status, 404) << c.method;
    EXPECT_EQ(received, c.method == "HEAD" ? "" : "<Error/>") << c.method;
    const std::vector<std::string> requests = peer.Received();
    ASSERT_EQ(requests.size(), 1u) << c.method;
    EXPECT_THAT(requests[0], StartsWith(c.method + " /o HTTP/1.1\r\n"));
    EXPECT_EQ(BodyOf(requests[0]), c.wire_body) << c.method;
  }
}

// --- Bodies streamed to a sink ---

class WinHttpStream : public ::testing::Test {
 protected:
  BodySink Collect() {
    // This records every piece in order and counts the sink calls.
    return [this](std::string_view piece) {
      received.append(piece);
      ++pieces;
      return true;
    };
  }

  std::string payload = Binary(300000);
  std::string received;
  int pieces = 0;
  WinHttpClient client;
  MonitorHttp http{client, kShort};
};

TEST_F(WinHttpStream, TheBodyArrivesInPiecesIntact) {
  LoopbackPeer peer(Answering(Answer(200, payload)));
  EXPECT_EQ(http.GetInto(peer.url("/Ardenkeep/Trv_Orlin.exe"), Collect(), kShort.request), "");
  EXPECT_EQ(received, payload);
  // With reads capped at 65536 bytes, a 300000-byte body needs at least 5 sink calls.
  EXPECT_GT(pieces, 1);
}

TEST_F(WinHttpStream, AFailedTransferSaysWhy) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(payload.size()) +
                           "\r\nConnection: close\r\n\r\n";
  // The cases are a 500, a 404, and a 200 that stops after 100000 of its 300000 announced bytes,
  // which ReadBody reports as having ended early. Each case is labelled by its first 12 bytes,
  // such as the status line's start.
  for (const std::string& answer :
       {Answer(500, payload), Answer(404, ""), head + payload.substr(0, 100000)}) {
    LoopbackPeer peer(Answering(answer));
    EXPECT_THAT(http.GetInto(peer.url("/Ardenkeep/Trv_Orlin.exe"), Collect(), kShort.request),
                StartsWith("HTTP request to "))
        << answer.substr(0, 12);
  }
  // This peer reads the request and never answers, so the transfer ends at the head's 1000 ms
  // limit. Only a non-empty reason is required here.
  LoopbackPeer stalling([](PeerConnection& c) {
    c.ReadHttpRequest();
    c.Hold();
  });
  EXPECT_NE(http.GetInto(stalling.url("/Ardenkeep/Trv_Orlin.exe"), Collect(), kShort.request), "");
  EXPECT_NE(http.GetInto("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.exe", Collect(),
                         kShort.request),
            "");
}

TEST_F(WinHttpStream, APieceTheSinkRefusesEndsTheTransfer) {
  LoopbackPeer peer(Answering(Answer(200, payload)));
  // The refusing sink rejects the first piece, and ReadBody returns at once without reading
  // further, so the sink is called exactly once.
  const BodySink refusing = [this](std::string_view) {
    ++pieces;
    return false;
  };
  EXPECT_THAT(http.GetInto(peer.url("/Ardenkeep/Trv_Orlin.exe"), refusing, kShort.request),
              HasSubstr("the body was refused"));
  EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace ardenkeep

// The monitoring channel with its real adapters against the monitor stand-in on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "common/error.h"
#include "common/text_codec.h"
#include "monitor/monitor_channel.h"
#include "monitor/monitor_http.h"
#include "platform/channel_limits.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/posix_network.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"
#include "testing/monitor-standin/monitor_standin_process.h"

namespace ardenkeep {
namespace {

using fakes::ReadWholeFile;
using fakes::TempDir;
using fakes::WriteWholeFile;
using standin::EscapeRecord;
using standin::MonitorStandinProcess;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Short limits so silence and stalls cost a fraction of the service's real waits.
const SocketTimeouts kShortSocket{milliseconds(1000), milliseconds(300), milliseconds(1000)};
// kDripHttp below differs from this only in its middle limit, 300 here and 1000 there; the drip
// tests expect their error text to name the last limit, 1500 ms.
const HttpTimeouts kShortHttp{milliseconds(1000), milliseconds(300), milliseconds(1500)};
// For a drip of one byte every kDripMs: each header line (at most 25 bytes) is complete within
// the idle limit, so only the deadlines can end the request.
const HttpTimeouts kDripHttp{milliseconds(1000), milliseconds(1000), milliseconds(1500)};
// At 30 ms a byte, 25 header bytes take 750 ms, and a whole answer takes about 2.5 s, which is
// past the 1500 ms deadline.
const char kDripMs[] = "30";
// How much later than its limit a wait may end: the adapters check every few milliseconds, and
// the machine may be busy.
constexpr milliseconds kLateness{700};

class MonitorIntegrationTest : public ::testing::Test {
 protected:
  // An empty host means the test server's own HTTP host; the fallback host stays empty, so every
  // lookup depends on this one host.
  TdMFunc Make(std::string vendor_host = "") {
    if (vendor_host.empty()) vendor_host = standin.http_host();
    return TdMFunc(values, fakes::MonitorOnly({vendor_host, "", standin.line_port()}), network,
                   http, kShortSocket);
  }
  std::string Url(const std::string& path) const { return "http://" + standin.http_host() + path; }

  // The test server process runs for the life of each test, and its ports feed Make and Url.
  MonitorStandinProcess standin;
  PosixNetwork network;
  CurlHttpClient curl;
  // Declared after curl because members are built in declaration order and this one refers to
  // curl.
  MonitorHttp http{curl, kShortHttp};
  ProcessValues values;
};

// --- Reports on both transports ---

struct TransportCase {
  // The name generator of the instantiation uses this as the test-name suffix.
  const char* name;
  // The value the test stores in TransportMode.
  std::string mode;
  std::string kind;
  // The records the probe leaves on the test server.
  std::vector<std::string> probe_records;
  // The records the report leaves; the test waits for the last of them before comparing.
  std::vector<std::string> report_records;
};

class ReportTransportTest : public MonitorIntegrationTest,
                            public ::testing::WithParamInterface<TransportCase> {};

TEST_P(ReportTransportTest, ReportArrivesAsSpecifiedForTheMode) {
  const TransportCase& c = GetParam();
  values.TransportMode = c.mode;
  TdMFunc mfunc = Make();
  // A companion report (kind "5") carries a command code but no computer name or database. The
  // customer code has a blank at one end in both calls, and every expected record shows "C001", so
  // the blank never reaches the wire.
  if (c.kind == "5") {
    mfunc.SendReport("5", "C001 ", "", "", "00", "3");
  } else {
    mfunc.SendReport(c.kind, " C001", "PC-1", "StockHollow", c.kind == "2" ? "012" : "011", "");
  }
  EXPECT_TRUE(values.MonitorReachable);
  // The probe runs before the report, so once the last report record is there the other records
  // can be read.
  ASSERT_TRUE(standin.WaitForRecord(c.report_records.back()));
  std::vector<std::string> expected = c.probe_records;
  expected.insert(expected.end(), c.report_records.begin(), c.report_records.end());
  // Socket lines, form fields and GET requests are recorded under different prefixes; the
  // unordered match also checks that nothing else of these three kinds arrived.
  std::vector<std::string> seen = standin.RecordsWith("LINE ");
  for (auto& r : standin.RecordsWith("FIELD ")) seen.push_back(r);
  for (auto& r : standin.RecordsWith("REQUEST GET")) seen.push_back(r);
  EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(expected));
}

// The socket probe's line exactly as the test server read it, without its CR LF.
const std::vector<std::string> kSocketProbe{"LINE 012PNG*013PNG"};
const std::vector<std::string> kHttpProbe{"REQUEST GET /isValidServer.php"};
// Kind "2" sent as a form: SORT=ER to the error endpoint, with result code 012.
const std::vector<std::string> kStatusForm{
    "FIELD /API/BK_SendError.php SORT=ER", "FIELD /API/BK_SendError.php ID=C001",
    "FIELD /API/BK_SendError.php DATABASE=StockHollow", "FIELD /API/BK_SendError.php ERROR=012",
    "FIELD /API/BK_SendError.php PCNAME=PC-1"};
// Kind "4" uses the same endpoint and fields as kind "2", with SORT=KX.
const std::vector<std::string> kKeyPartForm{
    "FIELD /API/BK_SendError.php SORT=KX", "FIELD /API/BK_SendError.php ID=C001",
    "FIELD /API/BK_SendError.php DATABASE=StockHollow", "FIELD /API/BK_SendError.php ERROR=011",
    "FIELD /API/BK_SendError.php PCNAME=PC-1"};
// The companion report has its own endpoint and fields ITEM, ID, COMMD and ERROR, with no computer
// name or database.
const std::vector<std::string> kCompanionForm{
    "FIELD /API/BK_TxCommandAndError.php ITEM=NB", "FIELD /API/BK_TxCommandAndError.php ID=C001",
    "FIELD /API/BK_TxCommandAndError.php COMMD=3", "FIELD /API/BK_TxCommandAndError.php ERROR=00"};

// The mode "3" cases cover a mode that is neither socket nor HTTP: it probes over the socket and
// then posts a form.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportTransportTest,
    ::testing::Values(
        TransportCase{"Socket_Status",
                      "1",
                      "2",
                      kSocketProbe,
                      {"LINE ATB||ER||C001||StockHollow||012||PC-1||ATB"}},
        TransportCase{"Socket_KeyPart",
                      "1",
                      "4",
                      kSocketProbe,
                      {"LINE ATB||KX||C001||StockHollow||011||PC-1||ATB"}},
        TransportCase{
            "Socket_Companion", "1", "5", kSocketProbe, {"LINE TXE||NB||C001||3||00||TXE"}},
        TransportCase{"Http_Status", "2", "2", kHttpProbe, kStatusForm},
        TransportCase{"Http_KeyPart", "2", "4", kHttpProbe, kKeyPartForm},
        TransportCase{"Http_Companion", "2", "5", kHttpProbe, kCompanionForm},
        TransportCase{"SocketProbeHttpReport_Status", "3", "2", kSocketProbe, kStatusForm},
        TransportCase{"SocketProbeHttpReport_KeyPart", "3", "4", kSocketProbe, kKeyPartForm},
        TransportCase{"SocketProbeHttpReport_Companion", "3", "5", kSocketProbe, kCompanionForm}),
    [](const auto& info) { return std::string(info.param.name); });

// One channel sends the same report on both transports because SendReport reads TransportMode on
// every call; the form value is recorded with each encoded byte escaped.
TEST_F(MonitorIntegrationTest, KoreanTextGoesOutAsCodePageBytesOnBothTransports) {
  values.TransportMode = "1";
  TdMFunc mfunc = Make();
  mfunc.SendReport("2", "C001", "PC-1", " 백업", "002", "");
  EXPECT_TRUE(
      standin.WaitForRecord("LINE ATB||ER||C001|| " + Utf8ToCp949("백업") + "||002||PC-1||ATB"));
  values.TransportMode = "2";
  mfunc.SendReport("2", "C001", "PC-1", " 백업", "002", "");
  EXPECT_TRUE(standin.WaitForRecord("FIELD /API/BK_SendError.php DATABASE=%B9%E9%BE%F7"));
}

TEST_F(MonitorIntegrationTest, EachSocketOperationClosesItsConnection) {
  values.TransportMode = "1";
  TdMFunc mfunc = Make();
  mfunc.SendReport("2", "C001", "PC", "Db", "012", "");
  ASSERT_TRUE(standin.WaitForRecord("LINE ATB||ER||C001||Db||012||PC||ATB"));
  // Two closes are expected, because the probe and the report each open and close their own
  // connection.
  EXPECT_TRUE(standin.WaitForRecord("CLOSED", 2));  // the probe's and the report's
}

// --- Socket probe and exchanges ---

TEST_F(MonitorIntegrationTest, ProbeAcceptsOnlyTheExactReply) {
  // Only the prefix, the "1" and the suffix are checked. The CR LF variant fails because nothing
  // is trimmed, and the empty reply fails the length check.
  const std::vector<std::pair<std::string, bool>> replies = {{"012PNG1013PNG", true},
                                                             {"012PNG1013PNG\r\n", false},
                                                             {"012PNG0013PNG", false},
                                                             {"012PNG*013PNG", false},
                                                             {"BUSY", false},
                                                             {"012PNG1-x-013PNG", true},
                                                             {"", false}};
  values.TransportMode = "1";
  TdMFunc mfunc = Make();
  for (const auto& [reply, accepted] : replies) {
    standin.Set("probe-reply", reply);
    EXPECT_EQ(mfunc.ProbeServer(), accepted) << EscapeRecord(reply);
    // Each probe resolves the address again, so it stays set whatever the reply.
    EXPECT_EQ(values.MonitorServerIp, "127.0.0.1");
  }
}

TEST_F(MonitorIntegrationTest, SilentServerGivesNoReplyStatusAfterTheWait) {
  // In "silent" mode the test server accepts the connection and never answers.
  standin.Set("line", "silent");
  values.MonitorServerIp = "127.0.0.1";
  TdMFunc mfunc = Make();
  std::string request = "012PNG*013PNG";
  const auto start = steady_clock::now();
  EXPECT_EQ(mfunc.SocketExchange(request, standin.line_port()), kSocketNoReply);
  // The exchange gives up no earlier than the 300 ms reply wait of kShortSocket.
  EXPECT_GE(steady_clock::now() - start, kShortSocket.exchange_reply);
  // Without a reply the request is left as it was sent, CR LF included.
  EXPECT_EQ(request, "012PNG*013PNG\r\n");
  EXPECT_TRUE(standin.WaitForRecord("CLOSED"));
  // The probe gets no reply either, so it is false.
  EXPECT_FALSE(mfunc.ProbeServer());
}

TEST_F(MonitorIntegrationTest, ServerClosingWithoutReplyIsNotReachable) {
  // In "close" mode the test server reads the line and then closes; the single LINE record shows
  // the request did go out.
  standin.Set("line", "close");
  values.TransportMode = "1";
  TdMFunc mfunc = Make();
  EXPECT_FALSE(mfunc.ProbeServer());
  EXPECT_THAT(standin.RecordsWith("LINE "), ElementsAre("LINE 012PNG*013PNG"));
}

TEST_F(MonitorIntegrationTest, RefusedConnectionIsConnectFailed) {
  standin.Set("line", "refuse");
  values.MonitorServerIp = "127.0.0.1";
  values.TransportMode = "1";
  TdMFunc mfunc = Make();
  std::string request = "012PNG*013PNG";
  std::string text = "ATB||ER||C||D||012||P||ATB";
  EXPECT_EQ(mfunc.SocketExchange(request, standin.line_port()), kSocketConnectFailed);
  EXPECT_EQ(mfunc.SocketSend(text, standin.line_port()), kSocketConnectFailed);
  EXPECT_FALSE(mfunc.ProbeServer());
  // SocketReport ignores both statuses, so a refused connection neither raises nor retries.
  EXPECT_NO_THROW(mfunc.SocketReport("2", "C001", "PC", "Db", "012", ""));

  standin.Set("line", "answer");
  EXPECT_TRUE(mfunc.ProbeServer());
  // The refused attempts left no LINE record; only the successful probe's line was read.
  EXPECT_THAT(standin.RecordsWith("LINE "), ElementsAre("LINE 012PNG*013PNG"));
}

TEST_F(MonitorIntegrationTest, NamesResolveToDottedIpv4) {
  // The vendor host carries a port, which ResolveServerAddress strips before it looks up
  // "localhost".
  TdMFunc mfunc = Make("localhost:" + std::to_string(standin.http_port()));
  EXPECT_EQ(mfunc.ResolveHost("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(mfunc.ResolveServerAddress(), "127.0.0.1");
  EXPECT_EQ(mfunc.ResolveHost(""), "");
}

TEST_F(MonitorIntegrationTest, ReplyIsReadWithinItsBound) {
  // Three times the bound is offered; the adapter stops reading at the bound and still returns
  // kSocketDone.
  standin.Set("probe-reply", std::string(3 * kMaxSocketReplyBytes, 'A'));
  std::string reply;
  EXPECT_EQ(network.Exchange("127.0.0.1", standin.line_port(), "012PNG*013PNG\r\n", reply,
                             milliseconds(1000), milliseconds(1000)),
            kSocketDone);
  EXPECT_GT(reply.size(), 0u);
  EXPECT_LE(reply.size(), kMaxSocketReplyBytes);
}

// --- HTTP ---

TEST_F(MonitorIntegrationTest, HttpProbeWantsExactlyOneAndSurvivesEveryFailure) {
  // Mode "2" probes by GET, so none of these probes touches the socket, as the last check
  // confirms.
  values.TransportMode = "2";
  TdMFunc mfunc = Make();
  EXPECT_TRUE(mfunc.ProbeServer());
  // A line end after the "1" is enough to refuse the body.
  standin.Set("probe-body", "1\r\n");
  EXPECT_FALSE(mfunc.ProbeServer());
  standin.Set("probe-body", "1");
  standin.Set("http", "500");
  // A 500 status and a stall each raise inside HttpProbe and come out as false.
  EXPECT_FALSE(mfunc.ProbeServer());
  standin.Set("http", "stall");
  EXPECT_FALSE(mfunc.ProbeServer());
  EXPECT_THAT(standin.RecordsWith("LINE "), IsEmpty());
}

TEST_F(MonitorIntegrationTest, RequestsCarryTheClientHeadersAndPartsOnlyTheirDisposition) {
  TdMFunc mfunc = Make();
  EXPECT_EQ(mfunc.HttpGetText(Url("/isValidServer.php")), "1");
  // IsSupersetOf lets other headers through; these three must be among them.
  EXPECT_THAT(standin.RecordsWith("HEADER "),
              ::testing::IsSupersetOf({"HEADER Accept: text/html, */*",
                                       "HEADER User-Agent: Mozilla/3.0 (compatible; Indy Library)",
                                       "HEADER Content-Type: application/json;charset=euc-kr"}));

  // An empty value still makes its own part, recorded as "ID=".
  mfunc.HttpPostForm(Url("/API/BK_SendError.php"), {{"SORT", "ER"}, {"ID", ""}});
  EXPECT_THAT(standin.RecordsWith("PARTHEADER "),
              ElementsAre("PARTHEADER Content-Disposition: form-data; name=\"SORT\"",
                          "PARTHEADER Content-Disposition: form-data; name=\"ID\""));
  EXPECT_THAT(standin.RecordsWith("FIELD "), ElementsAre("FIELD /API/BK_SendError.php SORT=ER",
                                                         "FIELD /API/BK_SendError.php ID="));

  // The form's content type stays with the client for the requests after it.
  mfunc.HttpGetText(Url("/isValidServer.php"));
  // back() takes the Content-Type of the GET that follows the post, which still names the post's
  // multipart boundary.
  EXPECT_THAT(standin.RecordsWith("HEADER Content-Type: ").back(),
              StartsWith("HEADER Content-Type: multipart/form-data; boundary="));
}

TEST_F(MonitorIntegrationTest, FormValuesArriveByteForByte) {
  TdMFunc mfunc = Make();
  // The plus, the percent sequence, CR LF, the control byte and the backslash would each be
  // altered by form or URL encoding; EscapeRecord renders the expected value the way the server
  // records it.
  const std::string value = "a+b%20c\r\n\x01\\z";
  mfunc.HttpPostForm(Url("/API/BK_TxCommandAndError.php"), {{"ITEM", value}});
  EXPECT_THAT(standin.RecordsWith("FIELD "),
              ElementsAre("FIELD /API/BK_TxCommandAndError.php ITEM=" + EscapeRecord(value)));
}

TEST_F(MonitorIntegrationTest, FailedPostsRaise) {
  TdMFunc mfunc = Make();
  standin.Set("http", "500");
  // A 500 raises on a post and on a GET; neither returns the error body.
  EXPECT_THROW(mfunc.HttpPostForm(Url("/API/BK_SendError.php"), {{"SORT", "ER"}}), ArdenkeepError);
  EXPECT_THROW(mfunc.HttpGetText(Url("/isValidServer.php")), ArdenkeepError);
  standin.Set("http", "stall");
  const auto start = steady_clock::now();
  EXPECT_THROW(mfunc.HttpPostForm(Url("/API/BK_SendError.php"), {{"SORT", "ER"}}), ArdenkeepError);
  const auto waited = steady_clock::now() - start;
  // The stall ends once the idle limit has passed, and within kLateness of it.
  EXPECT_GE(waited, kShortHttp.idle);
  EXPECT_LT(waited, kShortHttp.idle + kLateness);
}

TEST_F(MonitorIntegrationTest, ADripIsCutAtTheRequestDeadline) {
  standin.Set("drip-ms", kDripMs);  // a whole answer takes about 2.5 s
  standin.Set("http", "drip");
  // A client of its own with kDripHttp's limits; the fixture's http keeps kShortHttp.
  CurlHttpClient curl;
  MonitorHttp dripping(curl, kDripHttp);
  TdMFunc mfunc(values, fakes::MonitorOnly({standin.http_host(), "", standin.line_port()}), network,
                dripping, kShortSocket);
  const std::vector<std::function<void()>> requests = {
      [&] { mfunc.HttpGetText(Url("/isValidServer.php")); },
      [&] {
        mfunc.HttpPostForm(Url("/API/BK_SendError.php"), {{"SORT", "ER"}});
      }};
  for (const auto& request : requests) {
    const auto start = steady_clock::now();
    try {
      request();
      ADD_FAILURE() << "a dripped answer was taken";
    } catch (const ArdenkeepError& e) {
      // Both the GET and the POST fail with the deadline named in the message.
      EXPECT_THAT(e.what(), ::testing::HasSubstr("not done within 1500 ms"));
    }
    const auto waited = steady_clock::now() - start;
    // Each request lasts at least the 1500 ms deadline and less than 2200 ms.
    EXPECT_GE(waited, kDripHttp.request);
    EXPECT_LT(waited, kDripHttp.request + kLateness);
  }
  // HttpProbe turns the same cut into false.
  EXPECT_FALSE(mfunc.HttpProbe());

  // A drip that ends within the deadline is an answer like any other.
  standin.Set("drip-ms", "5");
  // At 5 ms a byte, the answer that took about 2.5 s at 30 ms arrives in about 0.4 s, well within
  // 1500 ms.
  EXPECT_TRUE(mfunc.HttpProbe());
}

// --- Reports the monitoring server does not take ---

TEST_F(MonitorIntegrationTest, AReportTheServerDoesNotTakeIsLostWithOneLine) {
  // With the HTTP probe of mode "2" the failure is limited to the reports, so the probe still
  // succeeds; mode "3" probes over the socket, so every HTTP request may fail.
  struct Case {
    std::string mode, http, scope;
  } cases[] = {{"3", "500", "all"},  // socket probe, failing post
               {"2", "500", "reports"},
               {"3", "stall", "all"},
               {"2", "drip", "reports"}};
  standin.Set("drip-ms", kDripMs);
  for (const auto& c : cases) {
    const std::string label = c.mode + " " + c.http;
    values.TransportMode = c.mode;
    standin.Set("http", c.http);
    standin.Set("http-scope", c.scope);
    std::ostringstream diagnostics;
    // A new channel for each case, so each diagnostics stream holds only that case's line.
    TdMFunc mfunc(values, fakes::MonitorOnly({standin.http_host(), "", standin.line_port()}),
                  network, http, kShortSocket, &diagnostics);
    EXPECT_NO_THROW(mfunc.SendReport("2", "C001", "PC", "Db", "002", "")) << label;
    // The probe succeeded and only the report failed, which is the failure the single diagnostics
    // line records.
    EXPECT_TRUE(values.MonitorReachable) << label;
    // The regex requires exactly one newline-terminated line naming kind 2, result 002 and
    // database Db.
    EXPECT_THAT(diagnostics.str(),
                ::testing::MatchesRegex("ardenkeep: report lost: 2/002 for Db: HTTP request to "
                                        "http://127\\.0\\.0\\.1:[0-9]+/API/BK_SendError\\.php "
                                        "failed[^\n]*\n"))
        << label;
  }
}

// --- A monitoring server that resets the connection ---

TEST_F(MonitorIntegrationTest, AResetAfterTheReplyLeavesTheReplyToJudge) {
  values.TransportMode = "1";
  TdMFunc mfunc = Make();
  // In "reset" mode the test server writes the reply and resets the connection without reading the
  // request.
  standin.Set("line", "reset");
  // The reset races the reply to the client; every round must judge the reply.
  for (int round = 0; round < 20; ++round) EXPECT_TRUE(mfunc.ProbeServer()) << round;
  standin.Set("probe-reply", "BUSY");
  // A reply left behind by a reset is judged like any other, so BUSY is refused.
  EXPECT_FALSE(mfunc.ProbeServer());
  std::string reply;
  // The raw exchange returns kSocketDone with the reply the reset left behind.
  EXPECT_EQ(network.Exchange("127.0.0.1", standin.line_port(), "012PNG*013PNG\r\n", reply,
                             kShortSocket.exchange_stream, kShortSocket.exchange_reply),
            kSocketDone);
  EXPECT_EQ(reply, "BUSY");
  // 22 resets: the 20 rounds, the BUSY probe and the raw exchange.
  EXPECT_TRUE(standin.WaitForRecord("RESET", 22));
  EXPECT_THAT(standin.RecordsWith("LINE "), IsEmpty());  // nothing was read
}

TEST_F(MonitorIntegrationTest, AResetWithNothingSentIsUnreachable) {
  values.TransportMode = "1";
  TdMFunc mfunc = Make();
  // In "reset-silent" mode the test server resets without writing anything.
  standin.Set("line", "reset-silent");
  for (int round = 0; round < 20; ++round) EXPECT_FALSE(mfunc.ProbeServer()) << round;
  std::string reply = "untouched";
  EXPECT_EQ(network.Exchange("127.0.0.1", standin.line_port(), "012PNG*013PNG\r\n", reply,
                             kShortSocket.exchange_stream, kShortSocket.exchange_reply),
            kSocketDone);
  // A reset with nothing received still counts as done, with the reply emptied, and an empty reply
  // fails the probe's length check.
  EXPECT_EQ(reply, "");
  // A report to it is lost in silence, like one to any unreachable server.
  std::ostringstream diagnostics;
  TdMFunc reporting(values, fakes::MonitorOnly({standin.http_host(), "", standin.line_port()}),
                    network, http, kShortSocket, &diagnostics);
  EXPECT_NO_THROW(reporting.SendReport("2", "C001", "PC", "Db", "012", ""));
  // The false probe ends SendReport before any send and nothing raised, so there is no diagnostics
  // line.
  EXPECT_FALSE(values.MonitorReachable);
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(MonitorIntegrationTest, NotFoundIsAFailureToo) {
  TdMFunc mfunc = Make();
  // A 404 status is a failure, like any status outside 2xx.
  EXPECT_THROW(mfunc.HttpGetText(Url("/nothing-here")), ArdenkeepError);
}

// --- Downloads ---

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    // Larger than one read, with bytes that text handling would spoil.
    for (int i = 0; i < 300000; ++i) payload.push_back(static_cast<char>((i * 7) % 256));
    WriteWholeFile(served.File("Trv_Orlin.exe"), payload);
  }
  std::string Url(const std::string& name) const {
    return "http://" + standin->http_host() + "/" + name;
  }
  // Takes the body, counting its pieces.
  BodySink Collect() {
    // Appends and counts each piece; returning true accepts every piece.
    return [this](std::string_view piece) {
      received.append(piece);
      ++pieces;
      return true;
    };
  }

  std::string payload;
  std::string received;
  int pieces = 0;
  TempDir served;
  std::unique_ptr<MonitorStandinProcess> standin =
      std::make_unique<MonitorStandinProcess>(std::vector<std::string>{}, served.path().string());
  PosixNetwork network;
  CurlHttpClient curl;
  MonitorHttp http{curl, kShortHttp};
  ProcessValues values;
  // These tests use the channel only for VendorUrl and downloads, so its line port is never
  // contacted.
  TdMFunc mfunc{values, fakes::MonitorOnly({standin->http_host(), "", 1126}), network, http,
                kShortSocket};
};

TEST_F(DownloadTest, TheBodyArrivesInPiecesIntact) {
  // VendorUrl builds the same URL from the configured host and the path.
  EXPECT_EQ(mfunc.VendorUrl("/Trv_Orlin.exe"), Url("Trv_Orlin.exe"));
  EXPECT_EQ(mfunc.DownloadFile(Url("Trv_Orlin.exe"), Collect(), milliseconds(2000)), "");
  EXPECT_EQ(received, payload);
  // More than one piece shows that the body was streamed rather than handed over whole.
  EXPECT_GT(pieces, 1);
}

TEST_F(DownloadTest, AFailedTransferSaysWhy) {
  // One sink serves all four transfers; only the returned reason is checked.
  const BodySink sink = Collect();
  EXPECT_THAT(mfunc.DownloadFile(Url("missing.exe"), sink, milliseconds(2000)),
              ::testing::HasSubstr("failed with status 404"));
  standin->Set("http", "truncate");
  // A truncated body is a failure even though the answer began with a success status.
  EXPECT_THAT(mfunc.DownloadFile(Url("Trv_Orlin.exe"), sink, milliseconds(2000)),
              StartsWith("HTTP request to " + Url("Trv_Orlin.exe") + " failed"));
  standin->Set("http", "500");
  EXPECT_THAT(mfunc.DownloadFile(Url("Trv_Orlin.exe"), sink, milliseconds(2000)),
              ::testing::HasSubstr("failed with status 500"));
  // After "refuse" nothing listens on the line port, so the connection fails and the reason is
  // non-empty.
  standin->Set("line", "refuse");  // nothing listens there any more
  EXPECT_NE(mfunc.DownloadFile(
                "http://127.0.0.1:" + std::to_string(standin->line_port()) + "/Trv_Orlin.exe", sink,
                milliseconds(2000)),
            "");
}

TEST_F(DownloadTest, APieceTheSinkRefusesEndsTheTransfer) {
  const BodySink refusing = [this](std::string_view) {
    ++pieces;
    return false;
  };
  EXPECT_NE(mfunc.DownloadFile(Url("Trv_Orlin.exe"), refusing, milliseconds(2000)), "");
  // The first refusal ends the transfer, so the sink sees only one piece.
  EXPECT_EQ(pieces, 1);
}

TEST_F(DownloadTest, ADripIsCutAtTheCallersDeadline) {
  standin->Set("drip-ms", kDripMs);
  standin->Set("http", "drip");
  CurlHttpClient curl;
  // GetInto is called on MonitorHttp directly, with the caller's own deadline.
  MonitorHttp dripping(curl, kDripHttp);
  const milliseconds deadline(2000);
  const auto start = steady_clock::now();
  EXPECT_THAT(dripping.GetInto(Url("Trv_Orlin.exe"), Collect(), deadline),
              ::testing::HasSubstr("not done within 2000 ms"));
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, deadline);
  EXPECT_LT(waited, deadline + kLateness);
}

}  // namespace
}  // namespace ardenkeep

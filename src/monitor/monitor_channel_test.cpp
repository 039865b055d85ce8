/*
 * Tests TdMFunc against fakes. FakeNetwork resolves host names and records each lookup and socket
 * call, and FakeHttpClient answers and records each request made through the MonitorHttp wrapper.
 * Every instance made by the fixture shares one ProcessValues, so what the object writes there
 * (MonitorServerIp, MonitorReachable) is what the tests check. Parameterized tables cover how a
 * probe reply is accepted, which probe each transport mode runs, which transport each report kind
 * uses, and how a lost report is reported. Other tests pin down resolution, URL building, socket
 * byte conversion, time limits and error propagation.
 */
#include "monitor/monitor_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "common/error.h"
#include "common/text_codec.h"
#include "testing/fakes/fake_http_client.h"
#include "testing/fakes/fake_network.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// gtest builds a fresh fixture for each test, so the fakes' records start empty and both
// configured hosts resolve.
class MFuncTest : public ::testing::Test {
 protected:
  MFuncTest() {
    // The two hosts resolve to different addresses, so a test can tell from MonitorServerIp or a
    // call's ip which host was used.
    network.addresses = {{"vendor.example", "10.0.0.1"}, {"fallback.example", "10.0.0.2"}};
    // Mode "1" runs the socket probe, as the ProbeServer table shows, so tests that don't set a
    // mode go through sockets.
    values.TransportMode = "1";
  }

  // Every instance reads and writes the same values, network and web, so a second instance made in
  // one test sees what the first one stored. The default port is 1126, and the timeouts default to
  // the service's.
  TdMFunc Make(MonitorSettings settings = {"vendor.example", "fallback.example", 1126},
               SocketTimeouts timeouts = {}) {
    return TdMFunc(values, fakes::MonitorOnly(std::move(settings)), network, web, timeouts);
  }

  ProcessValues values;
  fakes::FakeNetwork network;
  fakes::FakeHttpClient http;
  // Requests made through web reach http, so http.Urls and http.Forms show what TdMFunc sent.
  MonitorHttp web{http};
};

// --- Socket probe: the acceptance rule on the reply ---

struct ProbeCase {
  // The bytes the fake network hands back from an exchange.
  std::string reply;
  int status;
  bool accepted;
};

class SocketProbeTest : public MFuncTest, public ::testing::WithParamInterface<ProbeCase> {};

// MonitorServerIp is set by hand, so SocketProbe connects without resolving a host. The probe is
// one exchange of a fixed line ending in CRLF on the given port.
TEST_P(SocketProbeTest, AcceptsOnlyTheExactReply) {
  network.exchange_reply = GetParam().reply;
  network.exchange_status = GetParam().status;
  values.MonitorServerIp = "10.0.0.1";
  TdMFunc mfunc = Make();
  EXPECT_EQ(mfunc.SocketProbe(1126), GetParam().accepted);
  ASSERT_EQ(network.calls.size(), 1u);
  EXPECT_EQ(network.calls[0].op, "exchange");
  EXPECT_EQ(network.calls[0].data, "012PNG*013PNG\r\n");
  EXPECT_EQ(network.calls[0].port, 1126);
}

// A reply is accepted only with kSocketDone and when, cut at its first NUL, it starts with
// "012PNG1" and ends with "013PNG". For example, "012PNG1013PNG\0tail" passes because the tail
// after the NUL is ignored. A trailing CRLF, a leading space or "012PNG0" fails, because nothing
// is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketProbeTest,
    ::testing::Values(
        ProbeCase{"012PNG1013PNG", kSocketDone, true},
        ProbeCase{"012PNG1 anything 013PNG", kSocketDone, true},
        ProbeCase{std::string("012PNG1013PNG\0tail", 18), kSocketDone, true},
        ProbeCase{"012PNG1013PNG\r\n", kSocketDone, false},
        ProbeCase{"012PNG0013PNG", kSocketDone, false},
        ProbeCase{"012PNG*013PNG", kSocketDone, false}, ProbeCase{"BUSY", kSocketDone, false},
        ProbeCase{"012PNG1013PN", kSocketDone, false}, ProbeCase{"012PNG1", kSocketDone, false},
        ProbeCase{" 012PNG1013PNG", kSocketDone, false}, ProbeCase{"", kSocketDone, false},
        ProbeCase{"012PNG1013PNG", kSocketNoReply, false},
        ProbeCase{"012PNG1013PNG", kSocketConnectFailed, false}));

// --- ProbeServer: which probe each transport mode runs ---

struct ModeCase {
  std::string mode;
  bool http_probe;
};

class ProbeServerModeTest : public MFuncTest, public ::testing::WithParamInterface<ModeCase> {};

// ProbeServer succeeds either way. The HTTP probe makes one GET, no lookup and no socket call. The
// socket probe resolves the vendor host, stores its address and exchanges on the settings' port,
// 4321 here rather than the fixture's 1126.
TEST_P(ProbeServerModeTest, ChoosesProbeByExactMode) {
  values.TransportMode = GetParam().mode;
  values.MonitorServerIp = "192.0.2.9";
  TdMFunc mfunc = Make({"vendor.example", "fallback.example", 4321});
  EXPECT_TRUE(mfunc.ProbeServer());
  if (GetParam().http_probe) {
    EXPECT_THAT(http.Urls("GET"), ElementsAre("http://vendor.example/isValidServer.php"));
    EXPECT_THAT(network.lookups, IsEmpty());
    EXPECT_THAT(network.calls, IsEmpty());
    EXPECT_EQ(values.MonitorServerIp, "192.0.2.9");  // only a socket probe sets it
  } else {
    EXPECT_THAT(http.Urls("GET"), IsEmpty());
    EXPECT_EQ(values.MonitorServerIp, "10.0.0.1");
    ASSERT_EQ(network.calls.size(), 1u);
    EXPECT_EQ(network.calls[0].ip, "10.0.0.1");
    EXPECT_EQ(network.calls[0].port, 4321);
  }
}

// Only the exact text "2" picks the HTTP probe. Padded, empty or other values all run the socket
// probe.
INSTANTIATE_TEST_SUITE_P(Table, ProbeServerModeTest,
                         ::testing::Values(ModeCase{"2", true}, ModeCase{"1", false},
                                           ModeCase{"0", false}, ModeCase{"3", false},
                                           ModeCase{" 1", false}, ModeCase{" 2", false},
                                           ModeCase{"2 ", false}, ModeCase{"", false}));

// --- Resolution ---

TEST_F(MFuncTest, FallbackHostIsTriedOnlyWhenVendorHostDoesNotResolve) {
  // The vendor host resolves, so the fallback host is never looked up.
  TdMFunc resolves = Make();
  EXPECT_EQ(resolves.ResolveServerAddress(), "10.0.0.1");
  EXPECT_THAT(network.lookups, ElementsAre("vendor.example"));

  // The lookups are cleared so the second instance's list can be checked on its own.
  network.lookups.clear();
  // The fake network doesn't know nowhere.example, so the fallback host is looked up next, and its
  // address is both stored and connected to.
  TdMFunc falls_back = Make({"nowhere.example", "fallback.example", 1126});
  EXPECT_TRUE(falls_back.ProbeServer());
  EXPECT_THAT(network.lookups, ElementsAre("nowhere.example", "fallback.example"));
  EXPECT_EQ(values.MonitorServerIp, "10.0.0.2");
  EXPECT_EQ(network.calls.at(0).ip, "10.0.0.2");
}

// When neither host resolves, the stale address is overwritten with empty text and no socket call
// is made.
TEST_F(MFuncTest, NoResolvableHostEmptiesAddressAndConnectsNowhere) {
  values.MonitorServerIp = "10.9.9.9";
  TdMFunc mfunc = Make({"nowhere.example", "nothere.example", 1126});
  EXPECT_FALSE(mfunc.ProbeServer());
  EXPECT_EQ(values.MonitorServerIp, "");
  EXPECT_THAT(network.lookups, ElementsAre("nowhere.example", "nothere.example"));
  EXPECT_THAT(network.calls, IsEmpty());
}

// With both hosts empty, no mode looks anything up. The HttpReport call also posts nothing, since
// it has no URL to send to.
TEST_F(MFuncTest, NoHostConfiguredResolvesAndSendsNothing) {
  for (const char* mode : {"1", "2", "3"}) {
    values.TransportMode = mode;
    values.MonitorServerIp = "";
    TdMFunc mfunc = Make({"", "", 1126});
    EXPECT_FALSE(mfunc.ProbeServer()) << mode;
    mfunc.HttpReport("2", "C001", "PC", "Db", "012", "");
  }
  EXPECT_THAT(network.lookups, IsEmpty());
  EXPECT_THAT(network.calls, IsEmpty());
  EXPECT_THAT(http.Urls("GET"), IsEmpty());
  EXPECT_THAT(http.Forms(), IsEmpty());
}

// ":8080" is stripped before the lookup but kept in the URL.
TEST_F(MFuncTest, PortSuffixIsDroppedForResolutionAndKeptForUrls) {
  TdMFunc mfunc = Make({"vendor.example:8080", "", 1126});
  EXPECT_EQ(mfunc.ResolveServerAddress(), "10.0.0.1");
  EXPECT_THAT(network.lookups, ElementsAre("vendor.example"));
  EXPECT_EQ(mfunc.VendorUrl("/isValidServer.php"), "http://vendor.example:8080/isValidServer.php");
}

// Each of these hosts fails to build a URL: empty, a path or query, user info, an empty, over-long
// or non-digit port, or a space. HttpProbe then returns false without sending a GET.
TEST_F(MFuncTest, VendorHostThatIsNotAPlainHostBuildsNoUrl) {
  for (const char* host : {"", "evil.example/x?", "user@host", "host:", "host:123456", "host:80/a",
                           "a b", "host:8o"}) {
    TdMFunc mfunc = Make({host, "", 1126});
    EXPECT_EQ(mfunc.VendorUrl("/isValidServer.php"), "") << host;
    EXPECT_FALSE(mfunc.HttpProbe()) << host;
  }
  EXPECT_THAT(http.Urls("GET"), IsEmpty());
}

// --- HTTP probe ---

TEST_F(MFuncTest, HttpProbeWantsExactlyTheBodyOne) {
  // The body is compared whole. "1\r\n" or " 1" fails because no whitespace is trimmed.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1", true}, {"1\r\n", false}, {"1\n", false}, {" 1", false}, {"0", false}, {"", false}};
  TdMFunc mfunc = Make();
  for (const auto& [body, reachable] : cases) {
    http.get_body = body;
    EXPECT_EQ(mfunc.HttpProbe(), reachable) << body;
  }
}

// A failed request is turned into false rather than an exception, after exactly one GET.
TEST_F(MFuncTest, HttpProbeTurnsAFailedRequestIntoNotReachable) {
  http.fail = true;
  TdMFunc mfunc = Make();
  EXPECT_FALSE(mfunc.HttpProbe());
  EXPECT_THAT(http.Urls("GET"), ElementsAre("http://vendor.example/isValidServer.php"));
}

// --- Raw socket operations ---

TEST_F(MFuncTest, SocketExchangeSendsCodePageBytesAndDecodesTheReply) {
  // The reply is code-page bytes followed by a NUL and more bytes. Only the part before the NUL is
  // decoded back into the caller's string.
  values.MonitorServerIp = "10.0.0.1";
  network.exchange_reply = Utf8ToCp949("응답") + std::string("\0rest", 5);
  // The first timeout becomes the exchange's stream_limit and the second its reply_wait. The third
  // isn't checked here.
  TdMFunc mfunc = Make({}, {milliseconds(11), milliseconds(22), milliseconds(33)});
  std::string request = "요청";
  EXPECT_EQ(mfunc.SocketExchange(request, 77), kSocketDone);
  EXPECT_EQ(request, "응답");
  ASSERT_EQ(network.calls.size(), 1u);
  EXPECT_EQ(network.calls[0].data, Utf8ToCp949("요청") + "\r\n");
  EXPECT_EQ(network.calls[0].port, 77);
  EXPECT_EQ(network.calls[0].stream_limit, milliseconds(11));
  EXPECT_EQ(network.calls[0].reply_wait, milliseconds(22));
}

// On no reply or a failed connect, the caller's string is left holding the line as it was meant to
// go out, with CRLF already appended.
TEST_F(MFuncTest, SocketExchangeWithoutReplyKeepsTheRequest) {
  values.MonitorServerIp = "10.0.0.1";
  TdMFunc mfunc = Make();
  for (int status : {kSocketNoReply, kSocketConnectFailed}) {
    network.exchange_status = status;
    std::string request = "PING";
    EXPECT_EQ(mfunc.SocketExchange(request, 1126), status);
    EXPECT_EQ(request, "PING\r\n");
  }
}

// The fresh fixture has no MonitorServerIp, so both calls fail to connect without touching the
// network. SocketSend still appends CRLF to its text.
TEST_F(MFuncTest, SocketOperationsWithoutAddressFailToConnect) {
  TdMFunc mfunc = Make();
  std::string request = "x";
  std::string text = "y";
  EXPECT_EQ(mfunc.SocketExchange(request, 1126), kSocketConnectFailed);
  EXPECT_EQ(mfunc.SocketSend(text, 1126), kSocketConnectFailed);
  EXPECT_EQ(text, "y\r\n");
  EXPECT_THAT(network.calls, IsEmpty());
}

// The default SocketTimeouts give an exchange 10000 ms for both limits, and a send 2000 ms of
// stream limit.
TEST_F(MFuncTest, DefaultTimeLimitsAreTheServices) {
  values.MonitorServerIp = "10.0.0.1";
  TdMFunc mfunc = Make();
  std::string request = "a";
  std::string text = "b";
  mfunc.SocketExchange(request, 1126);
  mfunc.SocketSend(text, 1126);
  ASSERT_EQ(network.calls.size(), 2u);
  EXPECT_EQ(network.calls[0].stream_limit, milliseconds(10000));
  EXPECT_EQ(network.calls[0].reply_wait, milliseconds(10000));
  EXPECT_EQ(network.calls[1].op, "send");
  EXPECT_EQ(network.calls[1].data, "b\r\n");
  EXPECT_EQ(network.calls[1].stream_limit, milliseconds(2000));
}

// The fake raises on socket I/O. ProbeServer, which resolves and then exchanges, and SocketSend
// both let the ArdenkeepError through instead of turning it into a status.
TEST_F(MFuncTest, SocketWriteErrorsReachTheCaller) {
  network.raise_on_io = true;
  TdMFunc mfunc = Make();
  EXPECT_THROW(mfunc.ProbeServer(), ArdenkeepError);
  std::string text = "x";
  EXPECT_THROW(mfunc.SocketSend(text, 1126), ArdenkeepError);
}

// Text from a GET is decoded from the code page and form values are encoded to it. A download
// hands its bytes to the sink unchanged and returns empty text on success. On failure the first
// two raise, while DownloadFile returns non-empty failure text.
TEST_F(MFuncTest, HttpOperationsPassThroughAndConvertTexts) {
  http.get_body = Utf8ToCp949("본문");
  TdMFunc mfunc = Make();
  EXPECT_EQ(mfunc.HttpGetText("http://h/a"), "본문");
  http.get_body = "OK";
  EXPECT_EQ(mfunc.HttpPostForm("http://h/p", {{"NAME", "값"}}), "OK");
  EXPECT_THAT(http.Forms().at(0).second, ElementsAre(Pair("NAME", Utf8ToCp949("값"))));
  std::string body;
  const BodySink sink = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  http.get_body = "body";
  // The 120 s deadline becomes the request's whole-request limit.
  EXPECT_EQ(mfunc.DownloadFile("http://h/f", sink, std::chrono::seconds(120)), "");
  EXPECT_EQ(body, "body");  // bytes, not text: nothing converted
  // The GET, the form post and the download, in that order.
  ASSERT_EQ(http.requests.size(), 3u);
  EXPECT_EQ(http.requests[2].url, "http://h/f");
  EXPECT_EQ(http.requests[2].limits.whole, std::chrono::seconds(120));
  http.fail = true;
  EXPECT_THROW(mfunc.HttpGetText("http://h/a"), ArdenkeepError);
  EXPECT_THROW(mfunc.HttpPostForm("http://h/p", {}), ArdenkeepError);
  EXPECT_NE(mfunc.DownloadFile("http://h/f", sink, std::chrono::seconds(120)), "");
}

// --- SendReport ---

TEST_F(MFuncTest, EmptyCustomerCodeSendsNothingNotEvenTheProbe) {
  // MonitorReachable stays true, which shows SendReport returned before probing and never stored a
  // verdict.
  values.MonitorReachable = true;
  TdMFunc mfunc = Make();
  mfunc.SendReport("2", "", "PC", "Db", "012", "");
  EXPECT_THAT(network.lookups, IsEmpty());
  EXPECT_THAT(network.calls, IsEmpty());
  EXPECT_TRUE(values.MonitorReachable);
}

TEST_F(MFuncTest, UnreachableServerGetsNoReportAndTheVerdictIsStored) {
  values.MonitorReachable = true;
  // "BUSY" fails the socket probe, so the stored verdict becomes false and the report is dropped.
  network.exchange_reply = "BUSY";
  TdMFunc mfunc = Make();
  mfunc.SendReport("2", "C001", "PC", "Db", "012", "");
  EXPECT_FALSE(values.MonitorReachable);
  EXPECT_EQ(network.calls.size(), 1u);  // the probe only
  EXPECT_THAT(http.Forms(), IsEmpty());
}

struct ReportCase {
  std::string mode;
  std::string kind;
  std::string socket_op;  // "" when no line goes out
  std::string wire;       // the line, or the endpoint of the form
};

class SendReportTest : public MFuncTest, public ::testing::WithParamInterface<ReportCase> {};

// The customer code "C001 " goes out as "C001", so it is trimmed. The last argument shows up only
// in the kind "5" line.
TEST_P(SendReportTest, SendsByTheTransportOfTheMode) {
  values.TransportMode = GetParam().mode;
  TdMFunc mfunc = Make({"vendor.example", "", 2000});
  mfunc.SendReport(GetParam().kind, "C001 ", "PC-1", "Db", "012", "3");
  EXPECT_TRUE(values.MonitorReachable);
  // Every mode but "2" probes over the socket first, which adds one network call before the
  // report.
  const bool socket_probe = GetParam().mode != "2";
  const size_t probe_calls = socket_probe ? 1 : 0;
  if (!GetParam().socket_op.empty()) {
    ASSERT_EQ(network.calls.size(), probe_calls + 1);
    EXPECT_EQ(network.calls.back().op, GetParam().socket_op);
    EXPECT_EQ(network.calls.back().port, 2000);
    EXPECT_EQ(network.calls.back().data, GetParam().wire + "\r\n");
    EXPECT_THAT(http.Forms(), IsEmpty());
  } else {
    EXPECT_EQ(network.calls.size(), probe_calls);
    if (GetParam().wire.empty()) {
      EXPECT_THAT(http.Forms(), IsEmpty());
    } else {
      ASSERT_EQ(http.Forms().size(), 1u);
      EXPECT_EQ(http.Forms()[0].first, "http://vendor.example" + GetParam().wire);
    }
  }
}

// Only mode "1" reports over the socket: kinds "2" and "4" send an ATB line, and kind "5"
// exchanges a TXE line. Any other mode posts to the endpoint named in the row. Kind "7" sends
// nothing at all. So " 1" probes by socket (not "2") but reports by HTTP (not "1").
INSTANTIATE_TEST_SUITE_P(
    Table, SendReportTest,
    ::testing::Values(ReportCase{"1", "2", "send", "ATB||ER||C001||Db||012||PC-1||ATB"},
                      ReportCase{"1", "4", "send", "ATB||KX||C001||Db||012||PC-1||ATB"},
                      ReportCase{"1", "5", "exchange", "TXE||NB||C001||3||012||TXE"},
                      ReportCase{"1", "7", "", ""},
                      ReportCase{"2", "2", "", "/API/BK_SendError.php"},
                      ReportCase{"2", "4", "", "/API/BK_SendError.php"},
                      ReportCase{"2", "5", "", "/API/BK_TxCommandAndError.php"},
                      ReportCase{"2", "7", "", ""},
                      ReportCase{"3", "2", "", "/API/BK_SendError.php"},
                      ReportCase{"3", "5", "", "/API/BK_TxCommandAndError.php"},
                      ReportCase{" 1", "2", "", "/API/BK_SendError.php"},
                      ReportCase{"0", "4", "", "/API/BK_SendError.php"}));

// A missing reply to the kind "5" exchange is not an error. The PC and database arguments don't
// appear in the TXE line.
TEST_F(MFuncTest, CompanionReportIgnoresAMissingReply) {
  values.MonitorServerIp = "10.0.0.1";
  network.exchange_status = kSocketNoReply;
  TdMFunc mfunc = Make();
  EXPECT_NO_THROW(mfunc.SocketReport("5", "C001", "", "", "00", "1"));
  ASSERT_EQ(network.calls.size(), 1u);
  EXPECT_EQ(network.calls[0].data, "TXE||NB||C001||1||00||TXE\r\n");
}

// --- A report that fails is lost with one line, and the caller goes on ---

struct LostReportCase {
  // Used as the test name suffix by the generator passed to the instantiation.
  const char* name;
  std::string mode;
  bool post_fails;
  bool send_fails;
  bool probe_raises;
  std::string kind;
  std::string database;
  std::string line;  // what the diagnostics stream gets
  bool reachable;    // the stored verdict
};

class LostReportTest : public MFuncTest, public ::testing::WithParamInterface<LostReportCase> {};

TEST_P(LostReportTest, SendReportNeverRaisesAndSaysWhatWasLost) {
  const LostReportCase& c = GetParam();
  values.TransportMode = c.mode;
  // The verdict is preset to the opposite of the expected one, to prove that SendReport stores it.
  values.MonitorReachable = !c.reachable;
  http.fail = c.post_fails;
  network.raise_on_send = c.send_fails;
  network.raise_on_io = c.probe_raises;
  std::ostringstream diagnostics;
  // The sixth argument is the diagnostics stream that a lost report is written to.
  TdMFunc mfunc(values, fakes::MonitorOnly({"vendor.example", "", 1126}), network, web, {},
                &diagnostics);
  EXPECT_NO_THROW(mfunc.SendReport(c.kind, "C001", "PC", c.database, "011", "7"));
  EXPECT_EQ(diagnostics.str(), c.line);
  EXPECT_EQ(values.MonitorReachable, c.reachable);

  // Without a stream the report is lost all the same, in silence.
  TdMFunc quiet(values, fakes::MonitorOnly({"vendor.example", "", 1126}), network, web);
  EXPECT_NO_THROW(quiet.SendReport(c.kind, "C001", "PC", c.database, "011", "7"));
}

// The line reads "ardenkeep: report lost: kind/fifth argument for database: reason", and " for
// database" is left out when the database is empty. In mode "2" the failing client fails the HTTP
// probe first, so the report counts as unreachable and nothing is written. A raise inside the
// socket probe is reported as lost, and the verdict is stored as false.
INSTANTIATE_TEST_SUITE_P(
    Table, LostReportTest,
    ::testing::Values(
        LostReportCase{"FailedPost", "3", true, false, false, "4", "Db",
                       "ardenkeep: report lost: 4/011 for Db: HTTP request to "
                       "http://vendor.example/API/BK_SendError.php failed with status 500\n",
                       true},
        LostReportCase{"FailedHttpProbeIsUnreachableNotLost", "2", true, false, false, "5", "", "",
                       false},  // the HTTP probe fails first: unreachable, silently lost
        LostReportCase{"SocketWriteError", "1", false, true, false, "2", "Db",
                       "ardenkeep: report lost: 2/011 for Db: Socket write error: Broken pipe\n",
                       true},
        LostReportCase{"SocketErrorInTheProbe", "1", false, false, true, "5", "",
                       "ardenkeep: report lost: 5/011: Socket write error: Broken pipe\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture sets no address, so the socket probe resolves one first. The database keeps its
// leading space, and the whole line, CRLF included, goes out in code-page bytes.
TEST_F(MFuncTest, SocketLineCarriesCodePageBytes) {
  TdMFunc mfunc = Make();
  mfunc.SendReport("2", "C001", "PC", " 백업", "002", "");
  EXPECT_EQ(network.calls.back().data, Utf8ToCp949("ATB||ER||C001|| 백업||002||PC||ATB\r\n"));
}

}  // namespace
}  // namespace ardenkeep

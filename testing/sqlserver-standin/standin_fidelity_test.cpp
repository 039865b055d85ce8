// Where the stand-in must behave like a real server beyond the statements the service sends:
// long soaks of connections, the older releases' protocol versions, and the logins of other
// clients. A raw TDS client shows what goes over the wire.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/sqlserver-standin/config.h"
#include "testing/sqlserver-standin/standin_process.h"
#include "testing/sqlserver-standin/wire.h"

namespace ardenkeep::standin {
namespace {

using ::testing::HasSubstr;

// One TCP connection to the stand-in that speaks TDS packets by hand.
class RawTds {
 public:
  // A server that does not answer within `limit_seconds` (the connect included) fails the test
  // instead of hanging it.
  explicit RawTds(int port, int limit_seconds = 5) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{limit_seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawTds() {
    // Closed with a reset, so that a soak of many connections leaves no TIME_WAIT behind.
    linger reset{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd_);
  }
  RawTds(const RawTds&) = delete;
  RawTds& operator=(const RawTds&) = delete;

  bool connected() const { return connected_; }

  // `status` 0x01 ends the message; 0x03 also tells the server to ignore it.
  bool Send(uint8_t type, const std::string& payload, uint8_t status = 0x01) {
    ByteWriter w;
    w.U8(type);
    w.U8(status);
    w.U16BE(static_cast<uint16_t>(payload.size() + 8));
    w.U16(0);
    w.U8(1);
    w.U8(0);
    w.Raw(payload);
    return send(fd_, w.data().data(), w.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(w.size());
  }

  // The payload of one whole reply message; nullopt when the server closed or fell silent.
  std::optional<std::string> Receive() {
    std::string message;
    for (;;) {
      std::string header(8, '\0');
      if (!ReadExact(header)) return std::nullopt;
      std::string body(ReadU16BE(header, 2) - 8u, '\0');
      if (!ReadExact(body)) return std::nullopt;
      message += body;
      if (header[1] & 0x01) return message;
    }
  }

 private:
  bool ReadExact(std::string& buf) {
    size_t have = 0;
    while (have < buf.size()) {
      const ssize_t n = recv(fd_, buf.data() + have, buf.size() - have, 0);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  bool connected_ = false;
};

// A PRELOGIN with the VERSION option only.
std::string Prelogin() {
  ByteWriter w;
  w.U8(0);
  w.U16BE(6);
  w.U16BE(6);
  w.U8(0xFF);
  w.U32BE(0x0C000000);
  w.U16(0);
  return w.data();
}

// A LOGIN7 asking for `tds_version` (the fixed part, then the texts it points at).
std::string Login7(uint32_t tds_version, const std::string& user, const std::string& password,
                   const std::string& database) {
  const std::string texts[] = {"rawhost", user, password, "rawtds", "127.0.0.1",
                               "",        "",   "",       database};
  ByteWriter fixed;
  fixed.U32(0);  // total length, filled in below
  fixed.U32(tds_version);
  fixed.U32(4096);
  fixed.U32(0);
  fixed.U32(static_cast<uint32_t>(getpid()));
  fixed.U32(0);
  fixed.U8(0xE0);
  fixed.U8(0x03);  // ODBC client
  fixed.U8(0);
  fixed.U8(0);
  fixed.U32(0);
  fixed.U32(0x0409);
  std::string data;
  uint16_t offset = 94;
  for (const auto& text : texts) {
    std::string bytes = Utf8ToUtf16Le(text);
    if (&text == &texts[2])
      for (auto& c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        c = static_cast<char>(static_cast<uint8_t>((b << 4) | (b >> 4)) ^ 0xA5);
      }
    fixed.U16(offset);
    fixed.U16(static_cast<uint16_t>(bytes.size() / 2));
    offset = static_cast<uint16_t>(offset + bytes.size());
    data += bytes;
  }
  fixed.Raw(std::string(6, '\0'));  // client id
  for (int k = 0; k < 3; ++k) {     // SSPI, attach file, change password: none
    fixed.U16(offset);
    fixed.U16(0);
  }
  fixed.U32(0);
  std::string login = fixed.data() + data;
  const auto size = static_cast<uint32_t>(login.size());
  for (int b = 0; b < 4; ++b) login[static_cast<size_t>(b)] = static_cast<char>(size >> (8 * b));
  return login;
}

struct LoginReply {
  uint32_t tds_version = 0;  // LOGINACK's version; 0 without a LOGINACK
  bool ok = false;
};

LoginReply LogIn(RawTds& c, uint32_t tds_version, const std::string& database = "StockHollow") {
  LoginReply r;
  if (!c.Send(0x12, Prelogin()) || !c.Receive()) return r;
  if (!c.Send(0x10, Login7(tds_version, "sa", "standin", database))) return r;
  const std::optional<std::string> reply = c.Receive();
  if (!reply) return r;
  // ENVCHANGE, INFO, ERROR and LOGINACK carry a 16-bit length; the LOGINACK's version is stored
  // big-endian after its interface byte.
  for (size_t at = 0; at + 3 <= reply->size();) {
    const auto token = static_cast<uint8_t>((*reply)[at]);
    if (token != 0xE3 && token != 0xAA && token != 0xAB && token != 0xAD) break;
    if (token == 0xAD) {
      r.tds_version =
          (static_cast<uint32_t>(ReadU16BE(*reply, at + 4)) << 16) | ReadU16BE(*reply, at + 6);
      r.ok = true;
    }
    at += 3 + ReadU16(*reply, at + 1);
  }
  return r;
}

size_t MappingCount(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  size_t n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

// How many connections the soak opens: ARDENKEEP_SOAK_CONNECTIONS, else 4,000. Each costs a
// thread start in the stand-in (several times dearer under the sanitizers), so the default is
// what proves reclamation in a test run; the full 100,000 is a run with the variable set.
int SoakConnections() {
  const char* set = std::getenv("ARDENKEEP_SOAK_CONNECTIONS");
  const int n = set ? std::atoi(set) : 0;
  return n > 0 ? n : 4000;
}

// A long soak: each connection's thread ends with it and is reclaimed, so the stand-in keeps
// serving. (Threads that were never joined kept their stacks mapped until the process ran out
// of mappings after about 30,000 connections.) A thread not reclaimed leaves at least its stack
// mapped, so after 4,000 connections fewer than 1,000 mappings show that the threads were
// reclaimed. Several clients connect at once, as a loopback connect takes milliseconds on a
// busy machine. On a machine loaded by other test runs a connect can wait seconds for the
// stand-in's accept queue, and its threads end a while after their clients left: the limits
// are generous and the mappings are counted once the stand-in has had time to reclaim them,
// so only threads that are never reclaimed fail the test.
TEST(StandinSoak, ServesManyConnectionsOverTime) {
  StandinProcess sql;
  constexpr int kClients = 16;
  const int kEach = SoakConnections() / kClients;
  std::atomic<int> connected{0}, logged_in{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&] {
      for (int k = 0; k < kEach; ++k) {
        RawTds c(sql.port(), 30);
        if (!c.connected()) return;
        ++connected;
        // Most clients leave at once; some log in first.
        if (k % 100 == 0 && LogIn(c, kTds74).ok) ++logged_in;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(connected.load(), kClients * kEach);
  EXPECT_EQ(logged_in.load(), kClients * ((kEach + 99) / 100));
  EXPECT_EQ(sql.QueryScalar("StockHollow", "select count(*) from T0101"), "1");
  size_t mappings = MappingCount(sql.pid());
  for (int wait = 0; mappings >= 1000 && wait < 300; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mappings = MappingCount(sql.pid());
  }
  EXPECT_LT(mappings, 1000u);
  EXPECT_TRUE(sql.Stop());
}

struct Release {
  const char* product_version;
  uint32_t tds;  // what its LOGINACK states to a client asking for 7.4
};

class StandinRelease : public ::testing::TestWithParam<Release> {};

// Each release answers with its own TDS version and the client (FreeTDS asking for 7.4)
// downgrades; the replies must then use that version's encodings (a 7.1 DONE has a 32-bit row
// count, a 7.1 COLMETADATA a 16-bit user type), or the client misreads everything after them.
TEST_P(StandinRelease, AcknowledgesItsOwnTdsVersionAndSpeaksIt) {
  const Release& release = GetParam();
  StandinProcess sql(std::string("[server]\nproduct_version = ") + release.product_version +
                     "\n[database StockHollow]\ntables = T0101\n");
  RawTds raw(sql.port());
  ASSERT_TRUE(raw.connected());
  EXPECT_EQ(LogIn(raw, kTds74).tds_version, release.tds);

  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const HarnessResult row = c.Execute("select C000, C001, 12 from T0101");
  ASSERT_TRUE(row.ok);
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(row.rows[0][1], "TESTCUST");
  EXPECT_EQ(row.rows[0][2], "12");
  EXPECT_EQ(c.Execute("update T0101 set C002 = 'x'").row_count, 1);
  const bool y2000 = release.tds == kTds71;
  // 2000 has no max types, and its syntax error is 170 naming the line.
  const HarnessResult typo = c.Execute("select 1\nselect C001 from T0101 wher C000 = '*'");
  EXPECT_EQ(typo.native_error(), y2000 ? 170 : 102);
  ASSERT_FALSE(typo.diags.empty());
  EXPECT_THAT(typo.diags[0].message, HasSubstr(y2000 ? "Line 2: Incorrect syntax near 'C000'."
                                                     : "Incorrect syntax near 'C000'."));
  EXPECT_EQ(c.Execute("create table M (a varchar(max) null)").native_error(), y2000 ? 170 : 0);
  EXPECT_EQ(c.Execute("select C001 from T0101").Scalar(), "TESTCUST");  // still in step
}

INSTANTIATE_TEST_SUITE_P(
    Releases, StandinRelease,
    ::testing::Values(Release{"8.00.2039", kTds71}, Release{"9.00.1399.06", kTds72},
                      Release{"10.0.1600.22", kTds73A}, Release{"10.50.1600.1", kTds73B},
                      Release{"11.0.2100.60", kTds74}, Release{"15.0.2000.5", kTds74}));

struct Done {
  uint8_t token = 0;
  uint16_t status = 0;
  uint32_t count = 0;
};

// The DONE, DONEPROC and DONEINPROC tokens of a reply that holds only those and RETURNSTATUS,
// read with TDS 7.1's sizes (a 32-bit row count); nullopt when the reply does not divide so.
std::optional<std::vector<Done>> Tds71Dones(const std::optional<std::string>& reply) {
  if (!reply) return std::nullopt;
  std::vector<Done> dones;
  for (size_t at = 0; at < reply->size();) {
    const auto token = static_cast<uint8_t>((*reply)[at]);
    if (token == 0x79) {  // RETURNSTATUS: a 32-bit value
      at += 5;
      continue;
    }
    if ((token != 0xFD && token != 0xFE && token != 0xFF) || at + 9 > reply->size())
      return std::nullopt;
    dones.push_back({token, ReadU16(*reply, at + 1), ReadU32(*reply, at + 5)});
    at += 9;
  }
  return dones;
}

// A 7.1 session gets its version's DONE (32-bit row count) in every answer: a batch's DONEs
// (each held until the next token shows whether more follows), a procedure's DONEINPROC, the
// lone DONE of a request the client dropped and the acknowledgement of a cancel. One 64-bit
// count shifts every token after it for the client.
TEST(StandinLogin, ATds71SessionGetsItsNarrowDoneInEveryAnswer) {
  StandinProcess sql(
      "[server]\nproduct_version = 8.00.2039\n[database StockHollow]\ntables = T0101\n"
      "[procedure StockHollow SH_Count]\nanswer = count 2\n");
  RawTds raw(sql.port());
  ASSERT_TRUE(raw.connected());
  ASSERT_EQ(LogIn(raw, kTds74).tds_version, kTds71);
  const auto batch = [](const std::string& text) { return Utf8ToUtf16Le(text); };
  const struct {
    const char* what;
    uint8_t type;
    std::string payload;
    uint8_t status;
    std::vector<Done> expected;
  } cases[] = {
      {"two statements",
       0x01,
       batch("update T0101 set C002 = 'x' update T0101 set C002 = 'y'"),
       0x01,
       {{0xFD, 0x11, 1}, {0xFD, 0x10, 1}}},
      {"a procedure's row count",
       0x01,
       batch("exec SH_Count"),
       0x01,
       {{0xFF, 0x11, 2}, {0xFE, 0x00, 0}}},
      {"a dropped request", 0x01, batch("select 1"), 0x03, {{0xFD, 0x02, 0}}},
      {"a cancel after the answer", 0x06, "", 0x01, {{0xFD, 0x20, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(raw.Send(c.type, c.payload, c.status));
    const auto dones = Tds71Dones(raw.Receive());
    ASSERT_TRUE(dones.has_value());
    ASSERT_EQ(dones->size(), c.expected.size());
    for (size_t k = 0; k < dones->size(); ++k) {
      EXPECT_EQ((*dones)[k].token, c.expected[k].token) << k;
      EXPECT_EQ((*dones)[k].status, c.expected[k].status) << k;
      EXPECT_EQ((*dones)[k].count, c.expected[k].count) << k;
    }
  }
}

// A client asking for an older version than the server's gets its own; one older than 7.1 is
// refused with a message instead of answered in encodings it cannot read.
TEST(StandinLogin, AnOlderClientGetsItsOwnVersion) {
  StandinProcess sql;
  RawTds old(sql.port());
  ASSERT_TRUE(old.connected());
  EXPECT_EQ(LogIn(old, kTds72).tds_version, kTds72);
  RawTds ancient(sql.port());
  ASSERT_TRUE(ancient.connected());
  EXPECT_FALSE(LogIn(ancient, 0x70000000).ok);
}

// varchar(max) and nvarchar(max) values go out whole as PLP values, whatever their length; a
// TDS 7.1 client, which has no PLP, is refused instead of being sent a shortened value.
TEST(StandinMaxTypes, ValuesLongerThan8000BytesArriveWhole) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  ASSERT_TRUE(
      c.Execute("create table M (k int not null, a varchar(max) null, b nvarchar(max) null)").ok);
  std::string long_text;
  for (int k = 0; k < 1500; ++k) long_text += "가나다abcd";  // 15,000 bytes in code page 949
  ASSERT_TRUE(c.Execute("insert into M (k, a, b) values (1, '" + long_text + "', N'" + long_text +
                        "'), (2, NULL, NULL), (3, '', N'')")
                  .ok);
  const HarnessResult r = c.Execute("select a, b, datalength(a) from M order by k");
  ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0][0], long_text);
  EXPECT_EQ(r.rows[0][1], long_text);
  EXPECT_EQ(r.rows[0][2], "15000");
  EXPECT_EQ(r.rows[1][0], std::nullopt);
  EXPECT_EQ(r.rows[1][1], std::nullopt);
  EXPECT_EQ(r.rows[2][0], "");
  EXPECT_EQ(r.rows[2][1], "");
  EXPECT_EQ(c.Execute("select cast(a as varchar(max)) + 'z' from M where k = 1").Scalar(),
            long_text + "z");

  std::string tds71 = sql.connection_string("StockHollow");
  tds71.replace(tds71.find("TDS_Version=7.4"), 15, "TDS_Version=7.1");
  HarnessOdbcClient old;
  ASSERT_TRUE(old.Connect(tds71));
  const HarnessResult refused = old.Execute("select a from M where k = 1");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.native_error(), 50000);
  EXPECT_EQ(old.Execute("select k from M where k = 3").Scalar(), "3");
}

// What other clients send when a session starts: accepted as one batch, as by a real server.
TEST(StandinSettings, TheSessionSettingsOfCommonClientsAreAccepted) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const char* const batches[] = {
      "set textsize 2147483647\nset quoted_identifier on\nset arithabort off\nset "
      "numeric_roundabort off\nset ansi_warnings on\nset ansi_padding on\nset ansi_nulls "
      "on\nset concat_null_yields_null on\nset cursor_close_on_commit off\nset "
      "implicit_transactions off\nset language us_english\nset dateformat mdy\nset datefirst "
      "7\nset transaction isolation level read committed",
      "SET ROWCOUNT 0; SET NOCOUNT OFF; SET XACT_ABORT OFF; SET LOCK_TIMEOUT -1; SET "
      "DEADLOCK_PRIORITY NORMAL; SET STATISTICS IO OFF; SET STATISTICS TIME OFF; SET "
      "ANSI_NULL_DFLT_ON ON; SET NO_BROWSETABLE ON; SET FMTONLY OFF; SET ANSI_DEFAULTS ON",
      "set language English; set dateformat 'mdy'; set statistics io on; set statistics time "
      "off; set transaction isolation level snapshot; set deadlock_priority -5",
  };
  for (const char* batch : batches) {
    const HarnessResult r = c.Execute(batch);
    EXPECT_TRUE(r.ok) << batch << "\n" << (r.diags.empty() ? "" : r.diags[0].message);
  }
  EXPECT_EQ(c.Execute("select C001 from T0101").Scalar(), "TESTCUST");
  EXPECT_EQ(c.Execute("set no_such_option on").native_error(), 195);
}

// The settings that change what the stand-in computes are applied.
TEST(StandinSettings, RowcountTextsizeDatefirstAndXactAbortChangeTheResults) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  ASSERT_TRUE(c.Execute("create table R (k int not null, v varchar(max) null)").ok);
  ASSERT_TRUE(c.Execute("insert into R (k, v) values (1, 'abcdef'), (2, '가나다'), (3, 'x'), "
                        "(4, 'y')")
                  .ok);

  ASSERT_TRUE(c.Execute("set rowcount 2").ok);
  EXPECT_EQ(c.Execute("select k from R order by k").rows.size(), 2u);
  EXPECT_EQ(c.Execute("select @@ROWCOUNT").Scalar(), "2");
  EXPECT_EQ(c.Execute("update R set v = 'z' where k >= 2").row_count, 2);
  EXPECT_EQ(c.Execute("delete top (1) from R where k = 4 or k = 3").row_count, 1);
  ASSERT_TRUE(c.Execute("set rowcount 0").ok);
  EXPECT_EQ(c.Execute("select count(*) from R where v = 'z'").Scalar(), "1");
  EXPECT_EQ(c.Execute("select k from R order by k").rows.size(), 3u);
  ASSERT_TRUE(c.Execute("update R set v = '가나다' where k = 2").ok);

  ASSERT_TRUE(c.Execute("set textsize 3").ok);
  const HarnessResult cut = c.Execute("select v, @@TEXTSIZE from R where k <= 2 order by k");
  ASSERT_EQ(cut.rows.size(), 2u);
  EXPECT_EQ(cut.rows[0][0], "abc");
  EXPECT_EQ(cut.rows[1][0], "가");  // no half character: 2 of the 3 bytes
  EXPECT_EQ(cut.rows[0][1], "3");
  ASSERT_TRUE(c.Execute("set textsize -1").ok);
  EXPECT_EQ(c.Execute("select v from R where k = 1").Scalar(), "abcdef");

  // 2024-03-18 is a Monday: day 2 of the week from Sunday, day 1 from Monday.
  EXPECT_EQ(c.Execute("select datepart(weekday, '2024-03-18')").Scalar(), "2");
  ASSERT_TRUE(c.Execute("set datefirst 1").ok);
  EXPECT_EQ(c.Execute("select datepart(dw, '2024-03-18'), @@DATEFIRST").Scalar(), "1");
  EXPECT_EQ(c.Execute("select datepart(weekday, '2024-03-17')").Scalar(), "7");

  // XACT_ABORT ON: the statement after a failed one does not run.
  ASSERT_TRUE(c.Execute("set xact_abort on").ok);
  const HarnessResult aborted =
      c.Execute("insert into R (k, v) values (NULL, 'a'); insert into R (k, v) values (9, 'b')");
  EXPECT_EQ(aborted.native_error(), 515);
  EXPECT_EQ(c.Execute("select count(*) from R where k = 9").Scalar(), "0");
  ASSERT_TRUE(c.Execute("set xact_abort off").ok);
  c.Execute("insert into R (k, v) values (NULL, 'a'); insert into R (k, v) values (9, 'b')");
  EXPECT_EQ(c.Execute("select count(*) from R where k = 9").Scalar(), "1");
}

// The other setting of an option whose effect the stand-in does not compute is refused
// loudly rather than accepted and ignored.
TEST(StandinSettings, SettingsWhoseEffectIsNotModelledAreRefused) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  for (const char* refused :
       {"set ansi_nulls off", "set quoted_identifier off", "set concat_null_yields_null off",
        "set implicit_transactions on", "set fmtonly on", "set noexec on", "set parseonly on",
        "set showplan_text on", "set statistics xml on", "set dateformat dmy",
        "set language Deutsch", "set datefirst 8", "set numeric_roundabort on"}) {
    const HarnessResult r = c.Execute(refused);
    EXPECT_EQ(r.native_error(), 50000) << refused;
  }
  EXPECT_EQ(c.Execute("select C001 from T0101").Scalar(), "TESTCUST");
}

}  // namespace
}  // namespace ardenkeep::standin

/*
 * Tests the Browser answer parser and SqlBrowser against a FakeNetwork that records each call and
 * replays scripted datagram answers in order. It then checks through ComSql that one lookup serves
 * every connect until ForgetInstanceLookup. The fixture's Datagrams picks the UDP requests out of
 * all recorded calls, so its size shows how often the Browser was really asked.
 */
#include "db/sql_browser.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "db/sql_helpers.h"
#include "testing/fakes/fake_network.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::FakeNetwork;
using fakes::ScriptedSql;
using std::chrono::milliseconds;

// Builds a response the parser accepts: 0x05, then the data length low byte first, so 300 bytes of
// data give 0x2C 0x01.
std::string Answer(const std::string& data) {
  return std::string(1, '\x05') + static_cast<char>(data.size() & 0xFF) +
         static_cast<char>(data.size() >> 8) + data;
}

// One instance ending in ";;" with its tcp entry last, so a copy cut short loses the port.
const std::string kExpress =
    "ServerName;DB1;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;49172;;";

// The "second of two" case shows that pairing restarts after ";;", and 70000 is refused for
// exceeding 65535.
TEST(SqlBrowserAnswer, GivesTheTcpPortOfTheNamedInstanceOnly) {
  struct Case {
    std::string name, answer, instance;
    std::optional<int> port;
  } cases[] = {
      {"one instance", Answer(kExpress), "SQLEXPRESS", 49172},
      {"ASCII case ignored", Answer(kExpress), "sqlexpress", 49172},
      {"the second of two",
       Answer("ServerName;DB1;InstanceName;OTHER;IsClustered;No;Version;15.0;tcp;1500;;" +
              kExpress),
       "SQLEXPRESS", 49172},
      {"another instance", Answer(kExpress), "OTHER", std::nullopt},
      {"no tcp entry",
       Answer("ServerName;DB1;InstanceName;SQLEXPRESS;IsClustered;No;np;\\\\DB1\\pipe;;"),
       "SQLEXPRESS", std::nullopt},
      {"a port that is no port", Answer("ServerName;DB1;InstanceName;SQLEXPRESS;tcp;70000;;"),
       "SQLEXPRESS", std::nullopt},
      {"not a server response", "\x04" + kExpress, "SQLEXPRESS", std::nullopt},
      {"cut short", Answer(kExpress).substr(0, 40), "SQLEXPRESS", std::nullopt},
      {"empty", "", "SQLEXPRESS", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InstancePortFromAnswer(c.answer, c.instance), c.port) << c.name;
}

class SqlBrowserTest : public ::testing::Test {
 protected:
  // Keeps only the "datagram" calls, so name resolutions recorded by the fake do not count as
  // requests.
  std::vector<fakes::FakeSocketCall> Datagrams() const {
    std::vector<fakes::FakeSocketCall> out;
    for (const auto& call : network.calls)
      if (call.op == "datagram") out.push_back(call);
    return out;
  }
  FakeNetwork network;
  // Values equal to the defaults, passed explicitly so the recorded request can be compared with
  // them.
  SqlBrowser browser{network, 1434, milliseconds(1000), 3};
};

TEST_F(SqlBrowserTest, AnInstanceBecomesItsMachineAndTcpPort) {
  network.datagram_answers = {Answer(kExpress)};
  EXPECT_EQ(browser.ServerName("(local)\\SQLEXPRESS"), "(local),49172");
  const auto sent = Datagrams();
  ASSERT_EQ(sent.size(), 1u);
  // "(local)" is sent to loopback without a name lookup.
  EXPECT_EQ(sent[0].ip, "127.0.0.1");
  EXPECT_EQ(sent[0].port, 1434);
  EXPECT_EQ(sent[0].data, std::string("\x04SQLEXPRESS") + '\0');
  EXPECT_EQ(sent[0].reply_wait, milliseconds(1000));
  // Other forms are left to the driver as they are.
  for (const std::string host : {"dbsrv", "dbsrv,1500", "(Local)"})
    EXPECT_EQ(browser.ServerName(host), host);
  // Still one datagram: names without a backslash never reach the network and leave the kept
  // lookup alone.
  EXPECT_EQ(Datagrams().size(), 1u);
}

// A lost datagram is asked again; an instance that never answers fails with a message that names
// the lookup, and that failure (like an answer) stands until Forget, so a tick of many connects
// waits for it once.
TEST_F(SqlBrowserTest, SilenceIsAskedThreeTimesThenKeptUntilForget) {
  // No datagram answers are scripted, so every request goes unanswered.
  network.addresses["dbsrv"] = "10.1.2.3";
  const std::string silent =
      "SQL Server Browser on dbsrv did not answer for instance SALES (UDP 1434)";
  // Four connects: the first sends three requests and fails, and the other three rethrow the kept
  // failure without sending.
  for (int connect = 0; connect < 4; ++connect) {
    try {
      browser.ServerName("dbsrv\\SALES");
      ADD_FAILURE() << "no error";
    } catch (const ArdenkeepError& e) {
      EXPECT_EQ(std::string(e.what()), silent);
    }
  }
  EXPECT_EQ(Datagrams().size(), 3u);
  EXPECT_EQ(Datagrams()[0].ip, "10.1.2.3");

  browser.Forget();
  // The first request is lost and the second answered, so this lookup sends two, the total reaches
  // five, and the repeat ServerName uses the kept answer.
  network.datagram_answers = {std::nullopt, Answer("ServerName;DB;InstanceName;SALES;tcp;1501;;")};
  EXPECT_EQ(browser.ServerName("dbsrv\\SALES"), "dbsrv,1501");
  EXPECT_EQ(browser.ServerName("dbsrv\\SALES"), "dbsrv,1501");
  EXPECT_EQ(Datagrams().size(), 5u);
}

TEST_F(SqlBrowserTest, AMachineThatDoesNotResolveOrAnAnswerWithoutPortFailsClearly) {
  EXPECT_THROW(
      {
        try {
          // The fake has no address for nohost, so resolution fails before any datagram is sent.
          browser.ServerName("nohost\\SALES");
        } catch (const ArdenkeepError& e) {
          EXPECT_EQ(std::string(e.what()),
                    "SQL Server host nohost does not resolve (instance SALES)");
          throw;
        }
      },
      ArdenkeepError);
  EXPECT_TRUE(Datagrams().empty());

  browser.Forget();
  network.datagram_answers = {Answer(kExpress)};
  try {
    // The answer names only SQLEXPRESS, so SALES gets no port and the error names the machine as
    // written.
    browser.ServerName(".\\SALES");
    ADD_FAILURE() << "no error";
  } catch (const ArdenkeepError& e) {
    EXPECT_EQ(std::string(e.what()),
              "SQL Server Browser on . gave no TCP port for instance SALES (UDP 1434)");
  }
}

// The connection asks through the browser: every connect and implicit reopen of a tick meets the
// one answer, and a new tick asks again.
TEST(ComSqlInstanceLookup, OneLookupPerTickForEveryConnect) {
  ScriptedSql fake(ScriptedSql::Unscripted::kAnswer);
  fake.ScriptConnect(3, 15);
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  fakes::SetTestConnection(settings, values);
  settings.DbHost = "(local)\\SQLEXPRESS";
  fakes::RecordingEventLogger events;
  ComSql sql(fake, values, settings, events);
  FakeNetwork network;
  // ComSql is handed this browser, so each connect's HostName goes through ServerName first.
  SqlBrowser browser(network, 1434, milliseconds(1000), 3);
  sql.SetSqlBrowser(&browser);

  // No answer is scripted: all three connects fail on the one kept lookup and never reach the
  // driver.
  for (int connect = 0; connect < 3; ++connect) {
    EXPECT_FALSE(sql.ConnectDatabase());
  }
  EXPECT_EQ(network.calls.size(), 3u);  // one lookup of three tries
  // One detail per failed connect, each carrying the kept message.
  ASSERT_EQ(events.details.size(), 3u);
  EXPECT_EQ(events.details[2],
            "SQL Server Browser on (local) did not answer for instance SQLEXPRESS (UDP 1434)");
  EXPECT_TRUE(fake.opens.empty());

  // A new tick: the next connect asks the Browser again.
  sql.ForgetInstanceLookup();
  network.datagram_answers = {Answer(kExpress)};
  ASSERT_TRUE(sql.ConnectDatabase());
  sql.DisconnectDatabase();
  // The reopen after disconnect goes through Open and the kept answer, so only the first connect
  // adds a request.
  EXPECT_EQ(sql.ExecSql("select 1"), 0);  // the implicit reopen
  EXPECT_EQ(network.calls.size(), 4u);
  ASSERT_EQ(fake.opens.size(), 2u);
  EXPECT_EQ(fake.opens[0].HostName, "(local),49172");
  EXPECT_EQ(fake.opens[1].HostName, "(local),49172");
}

}  // namespace
}  // namespace ardenkeep

// The SQL Server connection as an administrator sets it up: every documented form of the server
// name, the reasons a connect fails, a Korean password, an old server, and a server that holds a
// statement. The real binary against the SQL Server stand-in.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/exit_status.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using e2e::EndToEnd;
using e2e::RunArdenkeep;
using e2e::RunResult;
using standin::LoopbackPortFree;
using standin::StandinPorts;
using standin::StandinProcess;

constexpr int kSqlServerPort = 1433;
constexpr int kBrowserPort = 1434;

// Read from the database file, since the stand-in's own client cannot log in with every
// password the service can.
std::string StartRows(const StandinProcess& sql) {
  return sql
      .SqliteScalar("StockHollow", "select count(*) from T0245 where C004 = 'Ardenkeep Start'")
      .value_or("<none>");
}

class ConnectionEndToEnd : public EndToEnd {
 protected:
  // A run that connected writes its start event into T0245; one that did not writes it to the
  // file with "Database 접속실패!!!" before it.
  void ExpectConnected(const StandinProcess& sql, const RunResult& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("접속실패"), std::string::npos) << run.err;
    EXPECT_EQ(StartRows(sql), "1") << run.err;
  }
};

// The default "(Local)" and the other names without a port reach SQL Server's port 1433.
TEST_F(ConnectionEndToEnd, NamesWithoutAPortReachPort1433) {
  if (!LoopbackPortFree(kSqlServerPort, false))
    GTEST_SKIP() << "127.0.0.1:1433 is taken on this machine; the names without a port need it";
  for (const std::string name : {"(Local)", ".", "localhost", "127.0.0.1"}) {
    SCOPED_TRACE(name);
    StandinProcess sql("", StandinPorts{kSqlServerPort, 0});
    Configure(sql.port(), {});
    settings.Write("DBServer", "Name", name);
    ExpectConnected(sql, Run("2024-03-15 09:00"));
  }
}

// "host\instance" asks the SQL Server Browser (UDP 1434) for the instance's port, as every SQL
// Server client does; the instance here listens on a port of its own.
TEST_F(ConnectionEndToEnd, AnInstanceNameIsFoundThroughTheBrowser) {
  if (!LoopbackPortFree(kBrowserPort, true))
    GTEST_SKIP() << "127.0.0.1:1434/udp is taken on this machine; the instance form needs it";
  for (const std::string name : {"127.0.0.1\\SQLEXPRESS", "(local)\\sqlexpress"}) {
    SCOPED_TRACE(name);
    StandinProcess sql(
        "[server]\ninstance_name = SQLEXPRESS\n[database StockHollow]\n"
        "tables = T0101\n",
        StandinPorts{0, kBrowserPort});
    Configure(sql.port(), {});
    settings.Write("DBServer", "Name", name);
    ExpectConnected(sql, Run("2024-03-15 09:00"));
  }
}

// An instance the Browser does not answer for (here: another name than the stand-in's) costs
// one lookup for the start and one for the tick, however many connects each makes, and the
// journal says that it was the lookup that failed.
TEST_F(ConnectionEndToEnd, AnInstanceTheBrowserDoesNotAnswerForIsAskedOncePerTick) {
  if (!LoopbackPortFree(kBrowserPort, true))
    GTEST_SKIP() << "127.0.0.1:1434/udp is taken on this machine; the instance form needs it";
  StandinProcess sql(
      "[server]\ninstance_name = SQLEXPRESS\n[database StockHollow]\ntables = T0101\n",
      StandinPorts{0, kBrowserPort});
  Configure(sql.port(), {});
  settings.Write("DBServer", "Name", "127.0.0.1\\OTHER");

  const RunResult run = Run("2024-03-15 09:00");

  EXPECT_EQ(run.status, kExitJobsNotReached) << run.err;
  EXPECT_NE(run.err.find("ardenkeep: Database 접속실패!!! (SQL Server Browser on 127.0.0.1 did not "
                         "answer for instance OTHER (UDP 1434))\n"),
            std::string::npos)
      << run.err;
  int requests = 0;
  for (const auto& line : sql.trace_lines()) {
    EXPECT_EQ(line, "-- browser request for instance OTHER");  // no batch ever arrives
    ++requests;
  }
  EXPECT_EQ(requests, 2 * 3) << "the start's lookup and the tick's, three tries each";
}

TEST_F(ConnectionEndToEnd, AnExplicitPortIsUsedAsGiven) {
  StandinProcess sql;
  Configure(sql.port(), {});  // "127.0.0.1,<port>"
  ExpectConnected(sql, Run("2024-03-15 09:00"));
}

// The journal alone must tell a wrong password from a dead server, and never show the password;
// the log file keeps the event as it always read.
TEST_F(ConnectionEndToEnd, TheJournalSaysWhyTheConnectFailed) {
  int closed_port = 0;
  {
    StandinProcess gone;
    closed_port = gone.port();
  }
  StandinProcess sql("[server]\npassword = Right-Pass1\n[database StockHollow]\ntables = T0101\n");
  struct Case {
    int port;
    std::string reason, not_reason;
  } cases[] = {
      {sql.port(), "Login failed for user 'sa'", "unavailable"},
      {closed_port, "unavailable or does not exist", "Login failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Configure(c.port, {});
    settings.Write("DBServer", "Password", "Wrong-Pass2");
    // A log file deleted recently, so the tick's purge keeps it.
    settings.Write("Ardenkeep", "ArdenkeepPgmLog", "2024-03-14");
    const RunResult run = Run("2024-03-15 09:00");
    EXPECT_EQ(run.status, kExitJobsNotReached) << run.err;
    const size_t at = run.err.find("ardenkeep: Database 접속실패!!! (");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_EQ(line.find(c.not_reason), std::string::npos) << line;
    EXPECT_EQ(run.err.find("Wrong-Pass2"), std::string::npos) << run.err;
    EXPECT_NE(LogFile().find("=Ardenkeep : Database 접속실패!!!\r\n"), std::string::npos)
        << LogFile();
  }
}

TEST_F(ConnectionEndToEnd, AKoreanPasswordLogsIn) {
  StandinProcess sql("[server]\npassword = 한국어암호\n[database StockHollow]\ntables = T0101\n");
  Configure(sql.port(), {});
  settings.Write("DBServer", "Password", "한국어암호");
  ExpectConnected(sql, Run("2024-03-15 09:00"));
}

// SQL Server 2000 reports "8.00.2039": the capability queries still succeed (no compression),
// the start goes on and the backup is attempted.
TEST_F(ConnectionEndToEnd, SqlServer2000StartsAndBacksUp) {
  StandinProcess sql(
      "[server]\nproduct_version = 8.00.2039\n[database StockHollow]\ntables = T0101\n");
  Configure(sql.port(),
            {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
  const RunResult run = Run("2024-03-15 09:00");
  ExpectConnected(sql, run);
  bool attempted = false;
  for (const auto& line : sql.trace_lines())
    attempted = attempted || line.starts_with("BACKUP DATABASE [StockHollow] TO DISK");
  EXPECT_TRUE(attempted) << run.err;
  EXPECT_TRUE(fs::exists(home.File("backup/StockHollow(20240315).ful"))) << run.err;
}

// A statement the server never answers (another session's lock, stuck I/O) ends in the failure
// path once the time limit has passed, instead of holding the service for ever. At the start
// the T0246 read fails the start; in a tick a held statement is a failed one and the tick goes
// on to the backup.
TEST_F(ConnectionEndToEnd, AHeldStatementEndsInTheFailurePathAfterTheTimeLimit) {
  const auto run = [&](const std::string& now) {
    return RunArdenkeep(
        {"run", "--home", home.dir(), "--once", "--now", now, "--sql-time-limit", "1"},
        home.File("stderr.txt"));
  };
  {
    StandinProcess sql(
        "[faults]\nhold_statement = select C005 from\n[database StockHollow]\n"
        "tables = T0101, T0245, T0246\n");
    Configure(sql.port(), {});
    const RunResult start = run("2024-03-15 09:00");
    EXPECT_NE(start.status, 0);
    EXPECT_NE(start.err.find("Service failed on start: "), std::string::npos) << start.err;
    EXPECT_NE(start.err.find("HYT00"), std::string::npos) << start.err;
  }
  {
    StandinProcess sql(
        "[faults]\nhold_statement = SET RECOVERY SIMPLE\n[database StockHollow]\n"
        "tables = T0101\n");
    Configure(sql.port(),
              {{"BKPath", home.File("backup")}, {"FullType", "3"}, {"FullTime", "00:00"}});
    const RunResult tick = run("2024-03-15 09:00");
    EXPECT_EQ(tick.status, 0) << tick.err;
    EXPECT_TRUE(fs::exists(home.File("backup/StockHollow(20240315).ful"))) << tick.err;
  }
}

}  // namespace
}  // namespace ardenkeep

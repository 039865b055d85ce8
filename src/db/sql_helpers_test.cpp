/*
 * Tests ComSql and its free helpers against ScriptedSql, a fake connection that records opens and
 * statements and answers scripted texts exactly or by prefix. The fixture wires ComSql to a
 * recording event logger and starts in the database-first sink, so each test can see a connect
 * switch it. The pure rules (compression table, banner year, quoting) are checked as tables of
 * cases. The other tests check which statements ran, under which time limit, and what
 * ConnectDatabase leaves in ProcessValues.
 */
#include "db/sql_helpers.h"

#include <gtest/gtest.h>

#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;

// The exact capability query texts; a real connect sends them in this order.
const std::string& kMajor = fakes::kMajorVersionQuery;
const std::string& kMinor = fakes::kMinorVersionQuery;
const std::string& kEdition = fakes::kEditionQuery;

class ComSqlTest : public ::testing::Test {
 protected:
  ComSqlTest() {
    fakes::SetTestConnection(settings, values);
    // Starting database-first lets a failed connect show its switch to the file sink.
    values.LogSinkMode = LogSink::kDatabaseFirst;
  }
  ScriptedSql fake;
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  fakes::RecordingEventLogger events;
  ComSql sql{fake, values, settings, events};
};

TEST(ComSqlRules, CompressionTable) {
  struct Case {
    int edition, major, minor;
    bool supported;
  } cases[] = {{3, 10, 0, true}, {2, 10, 0, false}, {2, 10, 50, true}, {2, 11, 0, true},
               {3, 9, 0, false}, {4, 15, 0, false}, {3, 15, 0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(CompressionSupportedFor(c.edition, c.major, c.minor), c.supported)
        << c.edition << " " << c.major << "." << c.minor;
}

TEST(ComSqlRules, ServerYearFromBanner) {
  // From 2012 on the year is read at position 22; "005 " or "008 " at 23 give 2005 or 2008; the
  // 2000 banner's extra blank puts "2000" at 23. Short banners give what is left: "Microsoft SQL
  // Server 20" yields "0", the only character from position 23.
  struct Case {
    std::string banner, year;
  } cases[] = {
      {"Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86)", "2005"},
      {"Microsoft SQL Server 2008 R2 (SP2) - 10.50.4000.0", "2008"},
      {"Microsoft SQL Server  2000 - 8.00.2039 (Intel X86)", "2000"},
      {"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)", "2019"},
      {"Microsoft SQL Server 2012 - 11.0.2100.60", "2012"},
      {"Microsoft", ""},
      {"Microsoft SQL Server 20", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerYearFromBanner(c.banner), c.year) << c.banner;
}

TEST(ComSqlRules, LiteralsAndNamesCannotBreakOut) {
  EXPECT_EQ(SqlLiteral("T0245"), "'T0245' ");
  // Every quote doubles and a blank follows the closing quote, so "a'b''" becomes 'a''b''''' with
  // its blank.
  EXPECT_EQ(SqlLiteral("a'b''"), "'a''b''''' ");
  EXPECT_EQ(BracketName("Stock]Hollow"), "[Stock]]Hollow]");
}

TEST_F(ComSqlTest, RealConnectRunsTheThreeCapabilityQueries) {
  fake.ScriptConnect(3, 15, 0);
  values.LogSinkMode = LogSink::kFileOnly;
  // A real connect sends exactly the three queries and switches from the file sink back to
  // database-first.
  ASSERT_TRUE(sql.ConnectDatabase());
  EXPECT_EQ(fake.Statements(), (std::vector<std::string>{kMajor, kMinor, kEdition}));
  EXPECT_TRUE(values.CompressionSupported);
  EXPECT_EQ(values.LogSinkMode, LogSink::kDatabaseFirst);
  ASSERT_EQ(fake.opens.size(), 1u);
  EXPECT_EQ(fake.opens[0].Database, "StockHollow");
  EXPECT_EQ(fake.opens[0].HostName, "127.0.0.1,1433");
  EXPECT_EQ(fake.opens[0].Driver, "FreeTDS");
}

TEST_F(ComSqlTest, AlreadyOpenReturnsTrueWithoutAnyQuery) {
  fake.ScriptConnect(2, 10, 0);
  ASSERT_TRUE(sql.ConnectDatabase());
  // Changes made after connecting stay untouched: an open connection is taken as it is, with no
  // query and nothing recomputed.
  values.CurrentDatabase = "Other";
  values.CompressionSupported = true;
  const size_t before = fake.log.size();
  EXPECT_TRUE(sql.ConnectDatabase());
  EXPECT_EQ(fake.log.size(), before);
  EXPECT_TRUE(values.CompressionSupported);
}

TEST_F(ComSqlTest, FailedConnectSwitchesToFileSinkAndLogs) {
  // Open raises, so the connect fails before any capability query.
  fake.fail_open = true;
  values.CompressionSupported = true;
  EXPECT_FALSE(sql.ConnectDatabase());
  EXPECT_FALSE(values.CompressionSupported);
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  // Only the fixed event text is logged as the event; the driver's reason travels in details.
  EXPECT_EQ(events.events,
            (std::vector<fakes::RecordingEventLogger::Event>{{"", "Database 접속실패!!!"}}));
  // The driver's reason travels beside the event, for the journal alone.
  EXPECT_EQ(events.details, std::vector<std::string>{"Unable to connect: server is unavailable"});
  // The next successful real connect switches back.
  fake.fail_open = false;
  fake.ScriptConnect(3, 10, 0);
  EXPECT_TRUE(sql.ConnectDatabase());
  EXPECT_EQ(values.LogSinkMode, LogSink::kDatabaseFirst);
}

TEST_F(ComSqlTest, FailedCapabilityQueryLeavesTheConnectionOpen) {
  fake.OnExact(kMajor, ScriptedSql::Error("Invalid object"));
  // The open itself succeeded, so the connection stays open while the failed query leaves the file
  // sink.
  EXPECT_FALSE(sql.ConnectDatabase());
  EXPECT_TRUE(sql.Connected());
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  // Connected already, so true comes back with no queries and the sink stays file-only.
  EXPECT_TRUE(sql.ConnectDatabase());  // taken as it is
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
}

// SQL Server 2000 reports a three-part version ("8.00.2039"): the fourth part is NULL, which reads
// as 0 as it did in the original client library, so the connect succeeds without compression.
TEST_F(ComSqlTest, ANullVersionPartReadsAsZero) {
  // A NULL major reads as 0, so edition 3 with major 0 gives no compression, yet the connect
  // succeeds and logs nothing.
  fake.OnExact(kMajor, ScriptedSql::Rows({""}, {{std::nullopt}}));
  fake.OnExact(kMinor, ScriptedSql::Value("", "8"));
  fake.OnExact(kEdition, ScriptedSql::Value("", "3"));
  values.CompressionSupported = true;
  EXPECT_TRUE(sql.ConnectDatabase());
  EXPECT_FALSE(values.CompressionSupported);
  EXPECT_EQ(values.LogSinkMode, LogSink::kDatabaseFirst);
  EXPECT_TRUE(events.events.empty());
}

TEST(SqlResultRules, FirstIntReadsNullAsZeroAndStillRefusesText) {
  // Row 2 is empty text rather than NULL, so it is refused; row 4 does not exist.
  SqlResult r{{"C"}, {{std::nullopt}, {"42"}, {""}, {"x"}}};
  EXPECT_EQ(r.FirstInt(0), 0);
  EXPECT_EQ(r.FirstInt(1), 42);
  EXPECT_THROW(r.FirstInt(2), ArdenkeepError);
  EXPECT_THROW(r.FirstInt(3), ArdenkeepError);
  EXPECT_THROW(r.FirstInt(4), ArdenkeepError);  // no such row
}

// Every statement but the long-running work has a time limit, so a lock held by another session
// cannot hold the service for ever; the limit is the one the object was made with.
TEST_F(ComSqlTest, StatementsRunWithTheTimeLimitUnlessAskedOtherwise) {
  fake.ScriptConnect(3, 15, 0);
  // A second ComSql on the same fake, made with a 7-second limit and no logger.
  ComSql limited{fake, values, settings, StatementTimeLimit(7)};
  ASSERT_TRUE(limited.ConnectDatabase());
  fake.OnExact("select 1", ScriptedSql::Value("", "1"));
  fake.OnExact("update t set a = 1", ScriptedSql::Count(1));
  fake.OnExact("Exec SH_KeyInit 'HT' ", ScriptedSql::Value("", "0"));
  fake.OnExact("BACKUP DATABASE [a] TO DISK = 'x'", ScriptedSql::Count(0));
  fake.OnExact("use [StockHollow]", ScriptedSql::Count(0));
  limited.OpenQuery("select 1");
  limited.ExecSql("update t set a = 1");
  fake.OnExact("select DB_NAME()", ScriptedSql::Value("", "StockHollow"));
  fake.OnPrefix("select Count(*) from sysobjects", ScriptedSql::Value("", "1"));
  EXPECT_TRUE(limited.TableExists("T0245"));
  limited.OpenQueryWithoutTimeLimit("Exec SH_KeyInit 'HT' ");
  limited.ExecSqlWithoutTimeLimit("BACKUP DATABASE [a] TO DISK = 'x'");
  // Only the two without-limit calls ran with zero; every other statement, including the
  // capability queries and TableExists's, carried 7.
  EXPECT_EQ(
      fake.StatementsLimitedTo(StatementTimeLimit::zero()),
      (std::vector<std::string>{"Exec SH_KeyInit 'HT' ", "BACKUP DATABASE [a] TO DISK = 'x'"}));
  EXPECT_EQ(fake.StatementsLimitedTo(StatementTimeLimit(7)).size(), fake.Statements().size() - 2);
}

TEST_F(ComSqlTest, StatementOnClosedConnectionReopensWithoutCapabilityQueries) {
  fake.ScriptConnect(3, 15, 0);
  ASSERT_TRUE(sql.ConnectDatabase());
  sql.DisconnectDatabase();
  // The reopen must ignore this and use last_params_ from the earlier connect.
  values.CurrentDatabase = "Changed";  // the reopen uses the parameters of the last connect
  values.LogSinkMode = LogSink::kFileOnly;
  fake.OnExact("delete from x", ScriptedSql::Count(0));
  EXPECT_EQ(sql.ExecSql("delete from x"), 0);
  EXPECT_EQ(fake.opens.size(), 2u);
  EXPECT_EQ(fake.opens[1].Database, "StockHollow");
  EXPECT_EQ(fake.Statements().back(), "delete from x");
  // Three capability queries from the first connect plus the one statement: the implicit reopen
  // runs none.
  EXPECT_EQ(fake.Statements().size(), 4u);
  // An implicit reopen leaves the sink as it is; only ConnectDatabase switches it.
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  EXPECT_EQ(sql.OpenCount(), 2u);
}

TEST_F(ComSqlTest, ExecSqlNeverRaisesAndOpenQueryDoes) {
  fake.ScriptConnect(3, 15, 0);
  ASSERT_TRUE(sql.ConnectDatabase());
  fake.OnExact("bad", ScriptedSql::Error("Incorrect syntax near 'bad'."));
  fake.OnExact("upd", ScriptedSql::Count(3));
  fake.OnExact("create table t (a int)", ScriptedSql::Count(0));
  // ExecSql turns a failure into -1 while OpenQuery raises; 0 is a success that reports no rows.
  EXPECT_EQ(sql.ExecSql("bad"), -1);
  EXPECT_EQ(sql.ExecSql("upd"), 3);
  EXPECT_EQ(sql.ExecSql("create table t (a int)"), 0);
  EXPECT_THROW(sql.OpenQuery("bad"), ArdenkeepError);
  sql.DisconnectDatabase();
  // With the connection closed and opens failing, the implicit reopen's error follows the same
  // split.
  fake.fail_open = true;
  EXPECT_EQ(sql.ExecSql("upd"), -1);
  EXPECT_THROW(sql.OpenQuery("upd"), ArdenkeepError);
}

TEST_F(ComSqlTest, ExistenceChecksUseExactTextsAndReturnToCurrentDatabase) {
  fake.ScriptConnect(3, 15, 0);
  ASSERT_TRUE(sql.ConnectDatabase());
  // DB_NAME reports OtherDb while ProcessValues holds StockHollow, so each check ends by sending
  // "use [StockHollow]".
  fake.OnExact("select DB_NAME()", ScriptedSql::Value("", "OtherDb"));
  fake.OnExact("use [StockHollow]", ScriptedSql::Count(0));
  // SqlLiteral's trailing blank shows up in the exact texts, as in "'T0245' )".
  fake.OnExact("select Count(*) from sysobjects where id = object_id('T0245' ) and type = 'U'",
               ScriptedSql::Value("", "1"));
  fake.OnExact(
      "select count(*) from sysobjects a join syscolumns b on  a.id = b.id and b.name  = 'C005' "
      "where a.name  = 'T0245'   and a.xtype = 'U' ",
      ScriptedSql::Value("", "0"));
  EXPECT_TRUE(sql.TableExists("T0245"));
  EXPECT_FALSE(sql.ColumnExists("T0245", "C005"));
  const auto statements = fake.Statements();
  // Index 5 follows the three capability queries, DB_NAME and the count: the table check's
  // restore.
  EXPECT_EQ(statements[5], "use [StockHollow]");
  EXPECT_EQ(statements.back(), "use [StockHollow]");
}

}  // namespace
}  // namespace ardenkeep

// The SQL connection, the helpers and the bookkeeping tables through the real unixODBC driver
// manager and FreeTDS driver, against the SQL Server stand-in on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "common/error.h"
#include "db/bookkeeping.h"
#include "db/odbc_connection.h"
#include "db/sql_helpers.h"
#include "testing/fakes/capability_queries.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

using standin::StandinProcess;

// The configuration with one empty database that tests start from when they need no tables of
// their own.
const char kEmptyStockHollow[] = "[database StockHollow]\n";
// Passed to the adapter's calls wherever a test does not exercise the statement time limit.
constexpr StatementTimeLimit kNoLimit = StatementTimeLimit::zero();

// A stand-in with the given configuration and the service's connection objects pointed at it.
class SqlServerTest : public ::testing::Test {
 protected:
  // Each call starts a fresh server process and replaces any earlier one, so the loops over cases
  // get a clean server per case. It then points the settings at that server's port and resets the
  // log sink to database-first.
  void Start(const std::string& config, const std::string& database = "StockHollow") {
    server = std::make_unique<StandinProcess>(config);
    fakes::SetTestConnection(settings, values, "(local)," + std::to_string(server->port()),
                             "standin", database);
    values.LogSinkMode = LogSink::kDatabaseFirst;
  }
  // Built from the settings at call time, so a test that changes settings.DbPassword after Start
  // sends that password.
  SqlConnectParams Params(const std::string& database = "StockHollow") const {
    return {"FreeTDS", settings.DbHost, database, settings.DbUser, settings.DbPassword};
  }
  // A scalar read through the stand-in's own client, independent of the code under test.
  std::string Scalar(const std::string& query) const {
    // A NULL scalar comes back as the text "<null>", so it can be compared like any other value.
    return server->QueryScalar(values.CurrentDatabase, query).value_or("<null>");
  }
  // Counts trace lines equal to the statement character for character, so the same statement with
  // other spacing or case is not counted.
  size_t CountInTrace(const std::string& statement) const {
    size_t n = 0;
    for (const auto& line : server->trace_lines()) n += line == statement ? 1 : 0;
    return n;
  }

  std::unique_ptr<StandinProcess> server;
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  fakes::RecordingEventLogger events;
  OdbcConnection odbc;
  // Members are initialised in declaration order, so odbc, values, settings and events exist
  // before sql binds to them, and sql exists before book; reordering these fields would hand over
  // references to unconstructed objects.
  ComSql sql{odbc, values, settings, events};
  Bookkeeping book{sql, values};
};

// --- The adapter -------------------------------------------------------------------------------

TEST_F(SqlServerTest, QueryReadsEveryRowWithNullsNumbersAndDatesAsText) {
  Start(kEmptyStockHollow);
  odbc.Open(Params());
  EXPECT_EQ(odbc.Execute("create table R (id int not null, name varchar(20) null, d datetime "
                         "null, b bigint null)",
                         kNoLimit),
            0);
  EXPECT_EQ(odbc.Execute("insert into R (id, name, d, b) values (1, 'one', '2024-03-05 "
                         "06:07:08', 9000000000)",
                         kNoLimit),
            1);
  EXPECT_EQ(odbc.Execute("insert into R (id, name, d, b) values (2, NULL, NULL, -5)", kNoLimit), 1);
  // Every column comes back as text: the datetime with milliseconds, the bigint beyond 32 bits in
  // full, and SQL NULL as an empty optional.
  const SqlResult r = odbc.Query("select id, name, d, b from R order by id", kNoLimit);
  EXPECT_EQ(r.columns, (std::vector<std::string>{"id", "name", "d", "b"}));
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0][0], "1");
  EXPECT_EQ(r.rows[0][1], "one");
  EXPECT_EQ(r.rows[0][2], "2024-03-05 06:07:08.000");
  EXPECT_EQ(r.rows[0][3], "9000000000");
  EXPECT_EQ(r.rows[1][1], std::nullopt);
  EXPECT_EQ(r.rows[1][2], std::nullopt);
  EXPECT_EQ(r.rows[1][3], "-5");
  // Text matches "NAME" to the column "name" regardless of case and turns row 2's NULL into an
  // empty string.
  EXPECT_EQ(r.Text(1, "NAME"), "");
}

TEST_F(SqlServerTest, LongValuesAreReadWhole) {
  Start(kEmptyStockHollow);
  odbc.Open(Params());
  odbc.Execute("create table L (v varchar(8000) null)", kNoLimit);
  std::string value;  // longer than one read of the driver
  // Appends "0,", "1,", "2," and so on until the value has at least 7900 characters, which still
  // fits the varchar(8000) column.
  for (int i = 0; value.size() < 7900; ++i) value += std::to_string(i) + ",";
  odbc.Execute("insert into L (v) values ('" + value + "')", kNoLimit);
  EXPECT_EQ(odbc.Query("select v from L", kNoLimit).FirstText(), value);
}

TEST_F(SqlServerTest, KoreanTextTravelsAsUtf8AndTheServerCountsItsCodePageBytes) {
  Start(kEmptyStockHollow);
  odbc.Open(Params());
  odbc.Execute("create table K (v varchar(6) null)", kNoLimit);
  EXPECT_EQ(odbc.Execute("insert into K (v) values ('한글값')", kNoLimit), 1);
  EXPECT_EQ(odbc.Query("select v from K", kNoLimit).FirstText(), "한글값");
  // datalength reports 6 bytes for the three syllables in the server's code page, against 9 bytes
  // for the same text in UTF-8.
  EXPECT_EQ(odbc.Query("select datalength(v) from K", kNoLimit).FirstText(), "6");
  // What the server stored is the same text, not a mangled byte string.
  EXPECT_EQ(server->SqliteScalar("StockHollow", "select v from K"), "한글값");
  // One more letter makes 7 bytes, one over what varchar(6) holds, so the insert fails and the
  // adapter raises.
  EXPECT_THROW(odbc.Execute("insert into K (v) values ('한글값a')", kNoLimit), ArdenkeepError);
}

TEST_F(SqlServerTest, SessionRunsProtocol74WithUtf8OnTheClientSide) {
  // FreeTDS ignores connection-string keys it does not know, so look at what its own trace says
  // the session used.
  Start(kEmptyStockHollow);
  fakes::TempDir dir;
  const std::string dump = (dir.path() / "tds.log").string();
  ::setenv("TDSDUMP", dump.c_str(), 1);
  {
    // The connection is opened and closed in its own scope, so the whole session is in the dump
    // before it is read.
    OdbcConnection traced;
    traced.Open(Params());
    traced.Close();
  }
  ::unsetenv("TDSDUMP");
  const std::string log = fakes::ReadWholeFile(dump);
  EXPECT_NE(log.find("Connecting with protocol version 7.4"), std::string::npos);
  EXPECT_NE(log.find("client charset \"UTF-8\""), std::string::npos);
  // The fixture connects with "standin"; that text anywhere in the dump means the password was
  // logged.
  EXPECT_EQ(log.find("standin"), std::string::npos) << "the dump shows the password";
}

TEST_F(SqlServerTest, ExecuteReportsAffectedRowsAndZeroWhenNoneAreReported) {
  Start(kEmptyStockHollow);
  odbc.Open(Params());
  // Statements that report no row count, such as create table and use, yield 0.
  EXPECT_EQ(odbc.Execute("create table C (v int null)", kNoLimit), 0);
  EXPECT_EQ(
      odbc.Execute("insert into C (v) select 1 union all select 2 union all select 3", kNoLimit),
      3);
  // After the insert v holds 1, 2 and 3, and v > 1 matches two of them, so 2 rows are reported.
  EXPECT_EQ(odbc.Execute("update C set v = v + 1 where v > 1", kNoLimit), 2);
  EXPECT_EQ(odbc.Execute("delete from C where v > 100", kNoLimit), 0);
  EXPECT_EQ(odbc.Execute("use master", kNoLimit), 0);
  // The use statement moves the session into master, and later queries run there.
  EXPECT_EQ(odbc.Query("select DB_NAME()", kNoLimit).FirstText(), "master");
}

TEST_F(SqlServerTest, ExecuteReportingHandsOnTheServersMessagesAndStillRaisesItsErrors) {
  Start(kEmptyStockHollow);
  fakes::TempDir tmp;
  odbc.Open(Params());
  std::vector<SqlMessage> messages;
  const auto keep = [&](const SqlMessage& m) { messages.push_back(m); };
  odbc.ExecuteReporting(
      "BACKUP DATABASE [StockHollow] TO DISK = '" + tmp.File("f.bak") + "' WITH INIT", kNoLimit,
      keep);
  // The backup only prepares the file; its messages are dropped so that only the restore's
  // messages are checked.
  messages.clear();
  odbc.ExecuteReporting("RESTORE DATABASE [Copy] FROM DISK = N'" + tmp.File("f.bak") +
                            "' WITH MOVE N'StockHollow' TO N'" + tmp.File("Copy.mdf") +
                            "', MOVE N'StockHollow_log' TO N'" + tmp.File("Copy_log.ldf") +
                            "', RECOVERY, STATS = 50",
                        kNoLimit, keep);
  std::vector<std::string> progress;
  // With STATS = 50 the test expects progress messages numbered 3211 at 50 and 100 percent, handed
  // to the callback as they arrive.
  for (const SqlMessage& m : messages)
    if (m.number == 3211) progress.push_back(m.text);
  EXPECT_EQ(progress,
            (std::vector<std::string>{"50 percent processed.", "100 percent processed."}));
  ASSERT_FALSE(messages.empty());
  // The restore's last message must be number 3014, delivered through the callback rather than
  // raised.
  EXPECT_EQ(messages.back().number, 3014);
  // Over an existing database without REPLACE: the server's errors, not messages.
  messages.clear();
  try {
    odbc.ExecuteReporting("RESTORE DATABASE [StockHollow] FROM DISK = N'" + tmp.File("f.bak") + "'",
                          kNoLimit, keep);
    ADD_FAILURE() << "the restore over StockHollow succeeded";
  } catch (const ArdenkeepError& e) {
    // Server errors reach the exception text with their native number in parentheses, here 3013.
    EXPECT_NE(std::string(e.what()).find("(3013)"), std::string::npos) << e.what();
  }
  // The Copy database created by the restore is queryable on the same connection after the failed
  // second restore; count(*) yields a single row.
  EXPECT_EQ(odbc.Query("select count(*) from Copy.dbo.sysobjects", kNoLimit).rows.size(), 1u);
}

TEST_F(SqlServerTest, FailuresCarrySqlstateAndNativeErrorAndLeaveTheConnectionUsable) {
  Start(kEmptyStockHollow);
  odbc.Open(Params());
  try {
    odbc.Query("select * from Missing", kNoLimit);
    FAIL() << "no error";
  } catch (const ArdenkeepError& e) {
    const std::string message = e.what();
    // The message carries the SQLSTATE in brackets followed by the native error in parentheses,
    // plus the server's own text naming the table.
    EXPECT_NE(message.find("[42S02] (208)"), std::string::npos) << message;
    EXPECT_NE(message.find("Missing"), std::string::npos) << message;
  }
  // Query demands a result set and throws on a statement that returns none, yet the table is still
  // created, as the count on Q below shows.
  EXPECT_THROW(odbc.Query("create table Q (v int null)", kNoLimit),
               ArdenkeepError);  // no result set
  EXPECT_THROW(odbc.Execute("insert into Nowhere (v) values (1)", kNoLimit), ArdenkeepError);
  // None of the three failures closes the connection.
  EXPECT_TRUE(odbc.Connected());
  EXPECT_EQ(odbc.Query("select count(*) from Q", kNoLimit).FirstText(), "0");
}

TEST_F(SqlServerTest, RefusedLoginRaisesWithoutThePassword) {
  Start("[server]\npassword = Right-Pass1\n[database StockHollow]\n");
  settings.DbPassword = "Wrong-Pass2";
  try {
    odbc.Open(Params());
    FAIL() << "connected";
  } catch (const ArdenkeepError& e) {
    const std::string message = e.what();
    // The server's native number 18456 must appear, while neither the password nor the PWD key of
    // the connection string may.
    EXPECT_NE(message.find("18456"), std::string::npos) << message;
    EXPECT_EQ(message.find("Wrong-Pass2"), std::string::npos) << message;
    EXPECT_EQ(message.find("PWD"), std::string::npos) << message;
  }
  // A refused login leaves the adapter marked as not connected.
  EXPECT_FALSE(odbc.Connected());
}

// The driver reads a narrow connection string as ISO 8859-1 whatever the client character set,
// so Korean text in it (a password, a database name) only arrives whole through the wide form.
TEST_F(SqlServerTest, KoreanPasswordAndDatabaseNameLogIn) {
  Start("[server]\npassword = 한국어암호\n[database 한글자료]\n", "한글자료");
  settings.DbPassword = "한국어암호";
  // The Korean database name goes in through Params and the Korean password through settings; both
  // must reach the server intact for the login to succeed.
  odbc.Open(Params("한글자료"));
  EXPECT_EQ(odbc.Query("select DB_NAME()", kNoLimit).FirstText(), "한글자료");
}

TEST_F(SqlServerTest, PasswordsWithConnectionStringCharactersStayOneValue) {
  // Each would end its value or start a new one if it were passed as it is.
  for (const std::string password : {"p;w;DATABASE=master", "{pw", "p}w", "p=w}"}) {
    Start("[server]\npassword = " + password + "\n[database StockHollow]\n");
    settings.DbPassword = password;
    // A new connection per case, because each Start replaces the server and its port.
    OdbcConnection connection;
    connection.Open(Params());
    EXPECT_EQ(connection.Query("select DB_NAME()", kNoLimit).FirstText(), "StockHollow")
        << password;
  }
}

TEST_F(SqlServerTest, PasswordThatCannotBeQuotedIsNeverSent) {
  const std::string password = "a};DATABASE=master;x={";
  Start("[server]\npassword = " + password + "\n[database StockHollow]\n");
  settings.DbPassword = password;
  // Open must refuse before contacting the server: the server's trace stays empty, and the error
  // text does not repeat the password.
  try {
    odbc.Open(Params());
    FAIL() << "connected";
  } catch (const ArdenkeepError& e) {
    EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
  }
  EXPECT_FALSE(odbc.Connected());
  EXPECT_TRUE(server->trace_lines().empty());
}

TEST_F(SqlServerTest, LostLinkClosesTheConnection) {
  // Otherwise the next ConnectDatabase would take the dead connection for an open one and skip
  // the real connect that switches the event log to its file.
  Start(kEmptyStockHollow);
  ASSERT_TRUE(sql.ConnectDatabase());
  ASSERT_TRUE(server->Stop());
  // With the server stopped the query fails, and the adapter must mark itself closed so that the
  // following ConnectDatabase really tries, fails, and moves the log sink to the file.
  EXPECT_THROW(sql.OpenQuery("select 1"), ArdenkeepError);
  EXPECT_FALSE(odbc.Connected());
  EXPECT_FALSE(sql.ConnectDatabase());
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
}

// --- ComSql over the real driver ---------------------------------------------------------------

TEST_F(SqlServerTest, ConnectLearnsCompressionAndSwitchesTheSink) {
  // Each case pairs a product version and engine edition with the compression flag ConnectDatabase
  // must derive. For example, 10.0 with edition 2 gives false while 10.50 with edition 2 gives
  // true, and 11.0 with edition 4 gives false.
  struct Case {
    std::string server;
    bool compression;
  } cases[] = {
      {"product_version = 15.0.2000.5\nengine_edition = 3\n", true},
      {"product_version = 10.0.1600.22\nengine_edition = 2\n", false},
      {"product_version = 10.50.1600.1\nengine_edition = 2\n", true},
      {"product_version = 11.0.2100.60\nengine_edition = 4\n", false},
      // SQL Server 2000: three parts, so the major version is NULL and reads as 0.
      {"product_version = 8.00.2039\nengine_edition = 3\n", false},
  };
  for (const auto& c : cases) {
    Start("[server]\n" + c.server + kEmptyStockHollow);
    // Both values start opposite to what a successful connect should leave, so each case proves
    // ConnectDatabase writes them.
    values.LogSinkMode = LogSink::kFileOnly;
    values.CompressionSupported = !c.compression;
    ASSERT_TRUE(sql.ConnectDatabase()) << c.server;
    EXPECT_EQ(values.CompressionSupported, c.compression) << c.server;
    EXPECT_EQ(values.LogSinkMode, LogSink::kDatabaseFirst);
    const auto trace = server->trace_lines();
    ASSERT_GE(trace.size(), 3u);
    // At least three statements are traced and the edition query comes last, so the capability
    // queries end the connect.
    EXPECT_EQ(trace[trace.size() - 1], fakes::kEditionQuery);
    // Disconnecting lets the next case's ConnectDatabase go through the full connect again.
    sql.DisconnectDatabase();
  }
}

TEST_F(SqlServerTest, TheServerOfSqlServer2000HasNoFourthVersionPart) {
  Start("[server]\nproduct_version = 8.00.2039\n[database StockHollow]\n");
  // Read through the server's own client, bypassing the adapter: part 4 of a three-part version is
  // NULL while part 3 is "8", and that NULL is what SqlResult::FirstInt returns as 0.
  const auto r =
      server->Query("StockHollow",
                    "select PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 4), "
                    "PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 3)");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], std::nullopt);
  EXPECT_EQ(r.rows[0][1], "8");
}

// Each failure's reason reaches the journal beside the event, so a wrong password and a missing
// database can be told apart there, and never with the password in it.
TEST_F(SqlServerTest, FailedConnectLogsAndFallsBackToTheFile) {
  // A refused login, a wrong password and a database that does not exist; the first two must yield
  // the same reason text.
  struct Case {
    std::string config, database, reason;
  } cases[] = {
      {"[faults]\nrefuse_logins = yes\n[database StockHollow]\n", "StockHollow",
       "Login failed for user 'sa'"},
      {"[server]\npassword = other\n[database StockHollow]\n", "StockHollow",
       "Login failed for user 'sa'"},
      {kEmptyStockHollow, "NoSuchDatabase", "Cannot open database \"NoSuchDatabase\""},
  };
  for (const auto& c : cases) {
    Start(c.config, c.database);
    events.events.clear();
    events.details.clear();
    // Set to true so that a failed connect is shown to clear it.
    values.CompressionSupported = true;
    EXPECT_FALSE(sql.ConnectDatabase()) << c.config;
    EXPECT_FALSE(sql.Connected());
    EXPECT_FALSE(values.CompressionSupported);
    EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
    // Exactly one event, with an empty first field and the fixed text, whatever the reason; the
    // reason goes only into the details.
    EXPECT_EQ(events.events,
              (std::vector<fakes::RecordingEventLogger::Event>{{"", "Database 접속실패!!!"}}));
    ASSERT_EQ(events.details.size(), 1u);
    EXPECT_NE(events.details[0].find(c.reason), std::string::npos) << events.details[0];
    EXPECT_EQ(events.details[0].find(settings.DbPassword), std::string::npos) << events.details[0];
  }
}

TEST_F(SqlServerTest, ServerDownMeansNoConnectAndNoWork) {
  Start(kEmptyStockHollow);
  // The server is stopped before any connect, so the reason must be the unreachable server and not
  // a login failure.
  ASSERT_TRUE(server->Stop());
  EXPECT_FALSE(sql.ConnectDatabase());
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  ASSERT_EQ(events.details.size(), 1u);
  EXPECT_NE(events.details[0].find("Unable to connect"), std::string::npos) << events.details[0];
  EXPECT_EQ(events.details[0].find("Login failed"), std::string::npos) << events.details[0];
  // With no database, ReadTransportMode falls back to "1" and InsertEventRow reports false;
  // neither throws.
  EXPECT_EQ(book.ReadTransportMode(), "1");
  EXPECT_FALSE(book.InsertEventRow("Ardenkeep", "", "x"));
}

TEST_F(SqlServerTest, ExistenceChecksAndServerYearOnTheRealCatalog) {
  // Creates table T0245 and a view named T0246, so TableExists must tell tables from views.
  Start("[database StockHollow]\ntables = T0245\nsql = create view T0246 as select 1 as C001\n");
  ASSERT_TRUE(sql.ConnectDatabase());
  EXPECT_TRUE(sql.TableExists("T0245"));
  EXPECT_FALSE(sql.TableExists("T0246"));  // a view of that name
  EXPECT_FALSE(sql.TableExists("T0247"));
  // Only user tables count: T0245's primary key is an object of its own.
  const std::string key =
      sql.OpenQuery("select name from sysobjects where xtype = 'PK'").FirstText();
  ASSERT_FALSE(key.empty());
  EXPECT_FALSE(sql.TableExists(key));
  EXPECT_TRUE(sql.ColumnExists("T0245", "C005"));
  EXPECT_FALSE(sql.ColumnExists("T0245", "C006"));
  // A table name with a quote and a comment marker matches nothing instead of breaking the query.
  EXPECT_FALSE(sql.ColumnExists("T0245'--", "C005"));
  // The server's default configuration reports the year 2019.
  EXPECT_EQ(sql.DetectServerYear(), "2019");
}

TEST_F(SqlServerTest, ExistenceChecksReturnToTheServiceDatabase) {
  Start("[database StockHollow]\ntables = T0245\n[database Other]\n");
  ASSERT_TRUE(sql.ConnectDatabase());
  // ExecSql moves the session into Other, where T0245 does not exist.
  sql.ExecSql("use Other");
  EXPECT_FALSE(sql.TableExists("T0245"));  // looks where the connection stands
  // After TableExists returns, the session stands in StockHollow again.
  EXPECT_EQ(sql.OpenQuery("select DB_NAME()").FirstText(), "StockHollow");
}

TEST_F(SqlServerTest, StatementOnAClosedConnectionReopensWithoutCapabilityQueries) {
  Start(kEmptyStockHollow);
  ASSERT_TRUE(sql.ConnectDatabase());
  sql.DisconnectDatabase();
  // Set to values that a full connect would overwrite, so a full connect during the reopen would
  // show.
  values.LogSinkMode = LogSink::kFileOnly;
  values.CompressionSupported = false;
  const std::string& edition = fakes::kEditionQuery;
  EXPECT_EQ(sql.ExecSql("create table Z (v int null)"), 0);
  EXPECT_EQ(sql.OpenQuery("select DB_NAME()").FirstText(), "StockHollow");
  // Both statements share one reopen, two opens in all, and the edition query appears only once,
  // from the first ConnectDatabase.
  EXPECT_EQ(sql.OpenCount(), 2u);
  EXPECT_EQ(CountInTrace(edition), 1u);
  EXPECT_EQ(values.LogSinkMode, LogSink::kFileOnly);
  EXPECT_FALSE(values.CompressionSupported);
}

// A statement the server never answers (here: held by the stand-in, as behind another session's
// lock) is cancelled once the limit has passed; the connection stays usable. Without the limit
// this test would hang.
TEST_F(SqlServerTest, AStatementTheServerHoldsFailsAfterTheTimeLimit) {
  Start(
      "[faults]\nhold_statement = StockHollow.dbo.T0101\n"
      "[database StockHollow]\ntables = T0101\n");
  // A separate ComSql on the same odbc connection with a time limit of 1, so the held statement is
  // cancelled instead of waiting forever.
  ComSql limited{odbc, values, settings, StatementTimeLimit(1)};
  ASSERT_TRUE(limited.ConnectDatabase());
  try {
    limited.OpenQuery("select C001 from StockHollow.dbo.T0101");
    FAIL() << "answered";
  } catch (const ArdenkeepError& e) {
    // HYT00 is the ODBC SQLSTATE for a timeout.
    EXPECT_NE(std::string(e.what()).find("HYT00"), std::string::npos) << e.what();
  }
  // ExecSql reports the timed-out statement as -1 instead of throwing.
  EXPECT_EQ(limited.ExecSql("delete from StockHollow.dbo.T0101"), -1);
  EXPECT_TRUE(limited.Connected());
  EXPECT_EQ(limited.OpenQuery("select DB_NAME()").FirstText(), "StockHollow");
  EXPECT_EQ(Scalar("select count(*) from T0101"), "1");  // the held delete never ran
}

// --- The bookkeeping tables --------------------------------------------------------------------

TEST_F(SqlServerTest, EmptyDatabaseGetsBothTablesIndexesAndRowOne) {
  Start(kEmptyStockHollow);
  // Both calls connect for themselves and leave the connection closed.
  book.EnsureBookkeepingTables();
  book.RecordProgramVersion("1.0.0.1");
  EXPECT_FALSE(sql.Connected());
  // Reads the server's internal index catalog directly: T0245 must get two non-primary indexes
  // with these names and column orders.
  EXPECT_EQ(server->SqliteScalar(
                "StockHollow",
                "select group_concat(name || '(' || columns || ')', ' ') from (select i.name, "
                "i.columns from __standin_indexes i join __standin_objects o on o.id = "
                "i.table_id where o.name = 'T0245' and i.is_primary = 0 order by i.name)"),
            "T0245_02(C005,C002,C003) T0245_03(C002,C003,C005)");
  const auto r = server->Query("StockHollow", "select C001, C002, C003, C004, C005 from T0246");
  ASSERT_EQ(r.rows.size(), 1u);
  // Row 1 of T0246 holds the version in C003, empty strings in C002 and C004 and NULL in C005;
  // that NULL reads as transport mode "1".
  EXPECT_EQ(r.rows[0],
            (std::vector<std::optional<std::string>>{"1", "", "1.0.0.1", "", std::nullopt}));
  EXPECT_EQ(book.ReadTransportMode(), "1");
  EXPECT_EQ(Scalar("select count(*) from T0245"), "0");
}

TEST_F(SqlServerTest, OlderEventTableIsMigratedOnceWithoutIndexes) {
  // An event table without C005, holding two rows, one with an empty C003.
  Start(
      "[database StockHollow]\n"
      "sql = create table T0245 (C001 bigint identity(1,1) not null, C002 DateTime not null, "
      "C003 varchar(20) not null, C004 varchar(50) not null, primary key (C001))\n"
      "sql = insert into T0245 (C002, C003, C004) values (getdate(), '', 'a')\n"
      "sql = insert into T0245 (C002, C003, C004) values (getdate(), 'StockHollow', 'b')\n");
  book.EnsureBookkeepingTables();
  sql.DisconnectDatabase();
  // Both existing rows get C005 'Ardenkeep', whatever their C003 holds.
  EXPECT_EQ(Scalar("select count(*) from T0245 where C005 = 'Ardenkeep'"), "2");
  // The migration adds no secondary indexes to the existing table, unlike a table created fresh.
  EXPECT_EQ(server->SqliteScalar("StockHollow",
                                 "select count(*) from __standin_indexes i join "
                                 "__standin_objects o on o.id = i.table_id where o.name = "
                                 "'T0245' and i.is_primary = 0"),
            "0");
  const size_t alters =
      CountInTrace("alter table [StockHollow].dbo.T0245 Add C005 varchar(15) null");
  EXPECT_EQ(alters, 1u);
  book.EnsureBookkeepingTables();  // a second start finds the column
  sql.DisconnectDatabase();
  // A second run finds the column and issues neither the alter nor the update again; the update
  // text, trailing space included, must match exactly.
  EXPECT_EQ(CountInTrace("alter table [StockHollow].dbo.T0245 Add C005 varchar(15) null"), 1u);
  EXPECT_EQ(CountInTrace("update [StockHollow].dbo.T0245 set C005 = 'Ardenkeep' "), 1u);
}

TEST_F(SqlServerTest, VersionIsRewrittenInEveryRowAndATooLongOneIsIgnored) {
  Start(
      "[database StockHollow]\ntables = T0245, T0246\n"
      "sql = insert into T0246 (C001, C003) values (1, '0.9')\n"
      "sql = insert into T0246 (C001, C003) values (2, '0.8')\n");
  // Every row of T0246 gets the version, here both row 1 and row 2.
  book.RecordProgramVersion("1.0.0.1");
  EXPECT_EQ(Scalar("select count(*) from T0246 where C003 = '1.0.0.1'"), "2");
  book.RecordProgramVersion("10.20.30.400");  // 12 bytes: the update fails and is ignored
  EXPECT_EQ(Scalar("select count(*) from T0246 where C003 = '1.0.0.1'"), "2");
  EXPECT_FALSE(sql.Connected());
}

TEST_F(SqlServerTest, TransportModeComesFromC005) {
  // Only a C005 of '2' changes the mode; an empty string, NULL and no row at all all give "1".
  struct Case {
    std::string rows, mode;
  } cases[] = {
      {"sql = insert into T0246 (C001, C005) values (1, '2')\n", "2"},
      {"sql = insert into T0246 (C001, C005) values (1, '')\n", "1"},
      {"sql = insert into T0246 (C001, C005) values (1, NULL)\n", "1"},
      {"", "1"},
  };
  for (const auto& c : cases) {
    Start("[database StockHollow]\ntables = T0245, T0246\n" + c.rows);
    EXPECT_EQ(book.ReadTransportMode(), c.mode) << c.rows;
    EXPECT_FALSE(sql.Connected());
  }
}

TEST_F(SqlServerTest, MissingServiceTableReachesTheCaller) {
  Start(kEmptyStockHollow);
  // A missing T0246 throws to the caller before the final disconnect, so the connection stays open
  // until the test closes it.
  EXPECT_THROW(book.ReadTransportMode(), ArdenkeepError);
  EXPECT_TRUE(sql.Connected());  // the final disconnect is skipped
  sql.DisconnectDatabase();
  EXPECT_THROW(book.RecordProgramVersion("1.0.0.1"), ArdenkeepError);
}

TEST_F(SqlServerTest, EventRowsHoldFiftyBytesOfText) {
  Start("[database StockHollow]\ntables = T0245, T0246\n");
  const std::string korean25 =  // 25 syllables: 50 bytes in the server's code page
      "가나다라마바사아자차카타파하가나다라마바사아자차카";
  struct Case {
    std::string text;
    bool written;
  } cases[] = {
      {std::string(50, 'x'), true},
      {std::string(51, 'x'), false},
      {korean25, true},
      {korean25 + "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book.InsertEventRow("Ardenkeep", "StockHollow", c.text), c.written) << c.text;
    // Each insert, written or not, leaves the connection closed.
    EXPECT_FALSE(sql.Connected());
  }
  EXPECT_EQ(Scalar("select count(*) from T0245"), "2");
  // A failed insert still uses up an identity value, so look for the text itself.
  EXPECT_EQ(Scalar("select count(*) from T0245 where C004 = '" + korean25 + "'"), "1");
  // A 21-character second argument is refused as well.
  EXPECT_FALSE(book.InsertEventRow("Ardenkeep", std::string(21, 's'), "x"));
}

TEST_F(SqlServerTest, PurgeDeletesRowsOlderThanThirtyDays) {
  Start(
      "[database StockHollow]\ntables = T0245, T0246\n"
      "sql = insert into T0245 (C002, C003, C004, C005) values (dateadd(minute, -1, getdate() - "
      "30), '', 'old', 'Ardenkeep')\n"
      "sql = insert into T0245 (C002, C003, C004, C005) values (getdate() - 29, '', 'recent', "
      "'Ardenkeep')\n");
  // The row one minute past thirty days old is deleted and the row 29 days old stays.
  book.PurgeEventRows();
  EXPECT_FALSE(sql.Connected());
  EXPECT_EQ(Scalar("select C004 from T0245"), "recent");
  EXPECT_EQ(Scalar("select count(*) from T0245"), "1");
}

TEST_F(SqlServerTest, QuotesAndBracketsStayData) {
  const std::string database = "Stock]Hol'low";
  Start("[database " + database + "]\n", database);
  // The database name and every value carry quotes and closing brackets; they must arrive as data,
  // and the text shaped like a drop statement ends up stored in C004.
  book.EnsureBookkeepingTables();
  book.RecordProgramVersion("1'0]");
  EXPECT_TRUE(book.InsertEventRow("Ardenkeep", "a'b]", "it's ]]'; drop table T0246 --"));
  EXPECT_EQ(Scalar("select C003 + '|' + C004 from T0245"), "a'b]|it's ]]'; drop table T0246 --");
  EXPECT_EQ(Scalar("select C003 from T0246"), "1'0]");
  EXPECT_EQ(book.ReadTransportMode(), "1");
}

}  // namespace
}  // namespace ardenkeep

// The stand-in's protocol through the real unixODBC + FreeTDS driver: login, results, NULLs,
// row counts, errors with native numbers, Korean text, ATTENTION, faults; and an outside
// client (FreeTDS's tsql).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "testing/sqlserver-standin/browser.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep::standin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(StandinProtocol, StartsOnAnEphemeralPortAndStopsCleanlyOnSigterm) {
  StandinProcess sql;
  EXPECT_GT(sql.port(), 0);
  EXPECT_TRUE(sql.running());
  EXPECT_TRUE(sql.Stop());
  EXPECT_FALSE(sql.running());
}

// An unknown key in [server] and a misspelled statement in a database's sql key each keep the
// binary from printing its listening line, so the constructor throws.
TEST(StandinProtocol, AConfigurationErrorStopsTheStartWithAMessage) {
  EXPECT_THROW(StandinProcess("[server]\nno_such_key = 1\n"), std::runtime_error);
  EXPECT_THROW(StandinProcess("[database X]\nsql = selct 1\n"), std::runtime_error);
}

// Appending a section to the default configuration adds a second database beside StockHollow. The
// table made before Stop must still answer after Start, because the data directory is reused.
TEST(StandinProtocol, RestartsOnTheSamePortWithItsData) {
  StandinProcess sql(std::string(kStandinDefaultConfig) + "[database Pixelhold]\n");
  const int port = sql.port();
  ASSERT_TRUE(sql.Query("StockHollow", "create table Kept (a int null)").ok);
  ASSERT_TRUE(sql.Query("StockHollow", "insert into Kept (a) values (5)").ok);
  EXPECT_TRUE(sql.Stop());
  HarnessOdbcClient c;
  // With the process stopped, nothing listens on the port, so the connect fails.
  EXPECT_FALSE(c.Connect(sql.connection_string("StockHollow")));  // SQL Server is down
  ASSERT_TRUE(sql.Start());
  // Start relaunches with the stored port_, not with port 0, so clients keep their connection
  // string.
  EXPECT_EQ(sql.port(), port);
  EXPECT_EQ(sql.QueryScalar("StockHollow", "select a from Kept"), "5");
  EXPECT_EQ(sql.QueryScalar("Pixelhold", "select DB_NAME()"), "Pixelhold");
  const auto lines = sql.trace_lines();
  ASSERT_FALSE(lines.empty());
  // The first traced batch is still the CREATE from before the restart, so the restart appends to
  // the trace file rather than emptying it.
  EXPECT_EQ(lines.front(), "create table Kept (a int null)");
}

// The default configuration's customer_code fills C001 of the T0101 row whose key is '*'. No
// Pixelhold database exists, so sysdatabases counts 0.
TEST(StandinProtocol, DefaultConfigurationServesStockHollowWithCustomerCode) {
  StandinProcess sql;
  HarnessOdbcClient c;
  std::vector<SqlDiag> diags;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow"), &diags));
  const HarnessResult r =
      c.Execute("select C001 from StockHollow.dbo.T0101 where (C000 = '**' or C000 = '*') ");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "TESTCUST");
  EXPECT_EQ(
      c.Execute("select count(*) from master.dbo.sysdatabases where name = 'Pixelhold' ").Scalar(),
      "0");
}

// One row with one column per type. SQL NULL reaches the harness as nullopt, datetime comes back
// with milliseconds (.000), and decimal and bigint arrive as text.
TEST(StandinProtocol, SelectReturnsTypedValuesAndNulls) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const HarnessResult r = c.Execute(
      "select 1 as i, 'text' as v, null as n, cast(null as varchar(5)) as vn, "
      "cast('2024-03-15 10:20:30' as datetime) as d, 2.5 as dec, cast(7 as bigint) as b");
  ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : r.diags[0].message);
  EXPECT_THAT(r.columns, ElementsAre("i", "v", "n", "vn", "d", "dec", "b"));
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "1");
  EXPECT_EQ(r.rows[0][1], "text");
  EXPECT_EQ(r.rows[0][2], std::nullopt);
  EXPECT_EQ(r.rows[0][3], std::nullopt);
  EXPECT_EQ(r.rows[0][4], "2024-03-15 10:20:30.000");
  EXPECT_EQ(r.rows[0][5], "2.5");
  EXPECT_EQ(r.rows[0][6], "7");
}

// Worked counts: three rows go in; a >= 2 updates rows 2 and 3; that update replaced the only
// NULL, so "b is null" then deletes 0; a = 1 deletes 1. Under NOCOUNT no count comes back, and the
// harness reports -1.
TEST(StandinProtocol, RowCountsReachSqlRowCount) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  ASSERT_TRUE(c.Execute("create table T1 (a int not null, b varchar(10) null)").ok);
  EXPECT_EQ(c.Execute("insert into T1 (a, b) values (1, 'x'), (2, null), (3, 'z')").row_count, 3);
  EXPECT_EQ(c.Execute("update T1 set b = 'y' where a >= 2").row_count, 2);
  EXPECT_EQ(c.Execute("delete from T1 where b is null").row_count, 0);
  EXPECT_EQ(c.Execute("delete from T1 where a = 1").row_count, 1);
  // SET NOCOUNT ON: the server reports no count.
  EXPECT_EQ(c.Execute("SET NOCOUNT ON; update T1 set b = 'w'").row_count, -1);
}

// Each failing statement shows one case: a missing table, a missing column, an unknown database, a
// key '*' that the default row already has, and an insert that leaves the key column out.
TEST(StandinProtocol, ErrorsCarryTheirNativeNumbers) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const HarnessResult missing = c.Execute("select * from T9999");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.native_error(), 208);
  EXPECT_THAT(missing.diags[0].message, HasSubstr("Invalid object name 'T9999'."));
  EXPECT_EQ(c.Execute("select C999 from T0101").native_error(), 207);
  EXPECT_EQ(c.Execute("use Nowhere").native_error(), 911);
  EXPECT_EQ(c.Execute("insert into T0101 (C000, C001) values ('*', 'dup')").native_error(), 2627);
  EXPECT_EQ(c.Execute("insert into T0101 (C001) values ('no key')").native_error(), 515);
  // The connection stays usable after errors.
  EXPECT_EQ(c.Execute("select count(*) from T0101").Scalar(), "1");
}

// Each typo gets the number SQL Server would give for its position. The last batch holds a valid
// UPDATE before the typo, and C001 still reads TESTCUST, so the whole batch was refused before
// anything ran.
TEST(StandinProtocol, StatementWithATypoIsRefusedWithSyntaxError) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const HarnessResult r = c.Execute("selct C001 from T0101");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.native_error(), 156);  // near the keyword 'from', as SQL Server says
  const HarnessResult r2 = c.Execute("select C001 form T0101");
  EXPECT_EQ(r2.native_error(), 102);
  EXPECT_THAT(r2.diags[0].message, HasSubstr("Incorrect syntax near 'T0101'."));
  EXPECT_EQ(c.Execute("update T0101 st C001 = 'x'").native_error(), 102);
  EXPECT_EQ(c.Execute("select C001 from T0101 where C000 = '*").native_error(), 105);
  // A syntax error anywhere means no statement of the batch runs.
  EXPECT_EQ(c.Execute("update T0101 set C001 = 'changed'; selec 1").native_error(), 102);
  EXPECT_EQ(c.Execute("select C001 from T0101").Scalar(), "TESTCUST");
}

// A wrong password and an unknown user both get the same login failure number, so neither reveals
// which part was wrong.
TEST(StandinProtocol, RefusesAWrongLoginWith18456) {
  StandinProcess sql;
  HarnessOdbcClient c;
  std::vector<SqlDiag> diags;
  EXPECT_FALSE(c.Connect(sql.connection_string("StockHollow", "sa", "wrong"), &diags));
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].native, 18456);
  EXPECT_THAT(diags[0].message, HasSubstr("Login failed for user 'sa'."));
  EXPECT_FALSE(c.Connect(sql.connection_string("StockHollow", "nobody", "standin"), &diags));
  EXPECT_EQ(diags[0].native, 18456);
}

// The default configuration has no Pixelhold. The driver may report other diagnostics first, so
// the loop accepts the number in any position.
TEST(StandinProtocol, RefusesAnUnknownDatabaseAtLoginWith4060) {
  StandinProcess sql;
  HarnessOdbcClient c;
  std::vector<SqlDiag> diags;
  EXPECT_FALSE(c.Connect(sql.connection_string("Pixelhold"), &diags));
  ASSERT_FALSE(diags.empty());
  bool saw4060 = false;
  for (const auto& d : diags) saw4060 = saw4060 || d.native == 4060;
  EXPECT_TRUE(saw4060);
}

// The configured login replaces sa/standin entirely, so the default pair is refused. The same
// client object is then reused against a second process, whose refuse_logins fault turns away even
// the valid default credentials.
TEST(StandinProtocol, ConfiguredLoginAndRefusalFault) {
  StandinProcess sql(
      "[server]\nlogin = backup\npassword = S3cret!\n[database StockHollow]\ntables = T0101\n");
  HarnessOdbcClient c;
  EXPECT_TRUE(c.Connect(sql.connection_string("StockHollow", "backup", "S3cret!")));
  EXPECT_FALSE(c.Connect(sql.connection_string("StockHollow", "sa", "standin")));

  StandinProcess refusing("[faults]\nrefuse_logins = yes\n[database StockHollow]\n");
  std::vector<SqlDiag> diags;
  EXPECT_FALSE(c.Connect(refusing.connection_string("StockHollow"), &diags));
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].native, 18456);
}

// Code page 949 takes 2 bytes per Hangul syllable: '한글시험' is 8 bytes in varchar(8), so DATALENGTH
// is 8 and LEN is 4.
TEST(StandinProtocol, KoreanTextRoundTripsAndVarcharLimitsCountCp949Bytes) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  ASSERT_TRUE(c.Execute("create table K (v varchar(8) null, n nvarchar(4) null)").ok);
  // 4 Hangul syllables are 8 bytes in code page 949: they fit varchar(8).
  ASSERT_TRUE(c.Execute("insert into K (v, n) values ('한글시험', N'한글시험')").ok);
  const HarnessResult r = c.Execute("select v, n, datalength(v), len(v) from K");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "한글시험");
  EXPECT_EQ(r.rows[0][1], "한글시험");
  EXPECT_EQ(r.rows[0][2], "8");
  EXPECT_EQ(r.rows[0][3], "4");
  // A fifth syllable is 10 bytes: truncation error 8152, nothing stored.
  const HarnessResult over = c.Execute("insert into K (v) values ('한글시험다')");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.native_error(), 8152);
  EXPECT_TRUE(over.HasNative(3621));
  EXPECT_EQ(c.Execute("select count(*) from K").Scalar(), "1");
  // Seven ASCII letters and one syllable: 9 bytes.
  EXPECT_EQ(c.Execute("insert into K (v) values ('abcdefg한')").native_error(), 8152);
  EXPECT_TRUE(c.Execute("insert into K (v) values ('abcdef한')").ok);
  // Comparison and storage: what is stored is the same text.
  EXPECT_EQ(c.Execute("select count(*) from K where v = '한글시험'").Scalar(), "1");
  // Reads the stored UTF-8 straight from SQLite; rowid 1 is the first row inserted.
  EXPECT_EQ(sql.SqliteScalar("StockHollow", "select v from K where rowid = 1"), "한글시험");
}

// A database's collation decides the code page of its varchar values: a non-N literal is held
// in the current database's code page before it is stored (Latin1 has no Hangul: "?"), a column
// counts its bytes there (UTF-8: three a syllable), and the collation bytes of COLMETADATA tell
// the driver how to decode (a wrong code page there would garble the text read back).
struct CollationCase {
  // Used both as the database's configured collation and as the name that both catalog queries
  // must report.
  const char* collation;
  const char* hangul_stored;  // '한글' as the varchar column keeps it
  const char* bytes;          // DATALENGTH of it
  const char* latin_stored;   // 'café' as kept
  int syllables_that_fit;     // in varchar(20)
};

// Runs the test once for each CollationCase listed below.
class PerDatabaseCollation : public ::testing::TestWithParam<CollationCase> {};

// Worked numbers for varchar(20): Korean_Wansung takes 2 bytes a syllable, so 10 fit; the Latin1
// collations store each syllable as one '?' byte, so 20 fit; the UTF-8 collation takes 3 bytes, so
// 6 fit (18 bytes, while a seventh would make 21). 'café' loses its é only in the Korean code
// page.
TEST_P(PerDatabaseCollation, VarcharHoldsTheDatabasesCodePage) {
  const CollationCase& k = GetParam();
  StandinProcess sql(std::string("[database Db]\ncollation = ") + k.collation +
                     "\nsql = create table H (v varchar(20) null, n nvarchar(20) null)\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("Db")));
  ASSERT_TRUE(c.Execute("insert into H (v, n) values ('한글', N'한글')").ok);
  ASSERT_TRUE(c.Execute("insert into H (v, n) values (N'café', N'café')").ok);
  // The test relies on ordering by n descending to put the Hangul row at index 0 and the café row
  // at index 1.
  const HarnessResult r = c.Execute("select v, n, datalength(v) from H order by n desc");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0][0], k.hangul_stored);
  EXPECT_EQ(r.rows[0][1], "한글");  // nvarchar keeps everything
  EXPECT_EQ(r.rows[0][2], k.bytes);
  EXPECT_EQ(r.rows[1][0], k.latin_stored);
  EXPECT_EQ(sql.SqliteScalar("Db", "select v from H where n = '한글'"), k.hangul_stored);

  std::string text;
  // Builds exactly the number of syllables that fits; one more must fail with the truncation
  // error.
  for (int i = 0; i < k.syllables_that_fit; ++i) text += "한";
  EXPECT_TRUE(c.Execute("insert into H (v) values ('" + text + "')").ok);
  EXPECT_EQ(c.Execute("insert into H (v) values ('" + text + "한')").native_error(), 8152);

  // The same collation must show through both DATABASEPROPERTYEX and sys.databases.
  EXPECT_EQ(c.Execute("select DATABASEPROPERTYEX('Db', 'Collation')").Scalar(), k.collation);
  EXPECT_EQ(c.Execute("select collation_name from sys.databases where name = 'Db'").Scalar(),
            k.collation);
  // The server's own collation stays the default one.
  EXPECT_EQ(c.Execute("select SERVERPROPERTY('Collation')").Scalar(), "Korean_Wansung_CI_AS");
}

INSTANTIATE_TEST_SUITE_P(
    Collations, PerDatabaseCollation,
    ::testing::Values(CollationCase{"Korean_Wansung_CI_AS", "한글", "4", "caf?", 10},
                      CollationCase{"Latin1_General_CI_AS", "??", "2", "café", 20},
                      CollationCase{"SQL_Latin1_General_CP1_CI_AS", "??", "2", "café", 20},
                      CollationCase{"Korean_100_CI_AS_SC_UTF8", "한글", "6", "café", 6}),
    [](const ::testing::TestParamInfo<CollationCase>& info) {
      // Each collation name is made only of letters, digits and underscores, so it can serve
      // directly as the parameter's test name.
      return std::string(info.param.collation);
    });

// A literal takes the current database's collation, a column its own database's; the server's
// collation is the system databases' and every database's that names none.
TEST(StandinProtocol, LiteralsTakeTheCurrentDatabasesCollationAndColumnsTheirOwn) {
  // The server collation is Latin1. Korean overrides it, and Plain names none, so Plain and master
  // inherit Latin1, and an unknown database gives NULL.
  StandinProcess sql(
      "[server]\ncollation = Latin1_General_CI_AS\n"
      "[database Korean]\ncollation = Korean_Wansung_CI_AS\n"
      "sql = create table H (v varchar(20) null)\n"
      "[database Plain]\nsql = create table H (v varchar(20) null)\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("Korean")));
  EXPECT_EQ(c.Execute("select SERVERPROPERTY('Collation')").Scalar(), "Latin1_General_CI_AS");
  EXPECT_EQ(c.Execute("select DATABASEPROPERTYEX('Plain', 'Collation')").Scalar(),
            "Latin1_General_CI_AS");
  EXPECT_EQ(c.Execute("select DATABASEPROPERTYEX('master', 'Collation')").Scalar(),
            "Latin1_General_CI_AS");
  EXPECT_EQ(c.Execute("select DATABASEPROPERTYEX('Nowhere', 'Collation')").Scalar(), std::nullopt);
  // From the Korean database the literal is whole until the Latin1 column takes it.
  ASSERT_TRUE(c.Execute("insert into Plain.dbo.H (v) values ('한글')").ok);
  ASSERT_TRUE(c.Execute("insert into Korean.dbo.H (v) values ('한글')").ok);
  // From the Latin1 database the literal has lost the Hangul before any column sees it.
  ASSERT_TRUE(c.Execute("use Plain").ok);
  ASSERT_TRUE(c.Execute("insert into Korean.dbo.H (v) values ('백업')").ok);
  EXPECT_EQ(c.Execute("select datalength('백업')").Scalar(), "2");
  EXPECT_EQ(sql.SqliteScalar("Plain", "select group_concat(v) from H"), "??");
  EXPECT_EQ(sql.SqliteScalar("Korean", "select group_concat(v, ',') from H"), "한글,??");
}

// The stored TESTCUST matches a lower-case value padded with two blanks, and a database name
// matches in any case.
TEST(StandinProtocol, StringComparisonIsCaseInsensitiveAndIgnoresTrailingBlanks) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  EXPECT_EQ(c.Execute("select count(*) from T0101 where C001 = 'testcust  '").Scalar(), "1");
  EXPECT_EQ(
      c.Execute("select count(*) from master.dbo.sysdatabases where name = 'STOCKHOLLOW'").Scalar(),
      "1");
}

// Reads a few rows of a large result, then cancels (ATTENTION) or closes the cursor; the
// connection must answer the next statement.
void FillBigTable(HarnessOdbcClient& c) {
  // 100 rows of 150 bytes each, doubled six times: 100 × 2^6 = 6400 rows, enough that the result
  // is still streaming when a test stops reading.
  ASSERT_TRUE(c.Execute("create table Big (n int not null, pad varchar(200) null)").ok);
  std::string values;
  for (int i = 0; i < 100; ++i)
    values += (i ? ", (" : "(") + std::to_string(i) + ", '" + std::string(150, 'x') + "')";
  ASSERT_TRUE(c.Execute("insert into Big (n, pad) values " + values).ok);
  for (int k = 0; k < 6; ++k)
    ASSERT_TRUE(c.Execute("insert into Big (n, pad) select n, pad from Big").ok);
  ASSERT_EQ(c.Execute("select count(*) from Big").Scalar(), "6400");
}

// Only 3 of the 6400 rows are fetched before SQLCancel. The next batch on the same connection must
// get its own answer rather than leftover rows.
TEST(StandinProtocol, CancelDuringAHalfReadResultIsAnsweredAndTheConnectionGoesOn) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  FillBigTable(c);
  SQLHSTMT stmt;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &stmt)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"select n, pad from Big", SQL_NTS)));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt)));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(c.Execute("select count(*) from T0101").Scalar(), "1");
}

// The service's driver cancelling while rows stream slowly: the statements after the SELECT in
// the batch never run, and the driver finds the acknowledgement and goes on.
TEST(StandinProtocol, SqlCancelWhileRowsStreamStopsTheRestOfTheBatch) {
  // row_delay_ms slows every row by 5 ms. Marker is created at start-up, so the later insert is
  // the only thing that could put a row in it.
  StandinProcess sql(
      "[faults]\nrow_delay_ms = 5\n[database StockHollow]\ntables = T0101\n"
      "sql = create table Marker (n int null)\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  FillBigTable(c);
  SQLHSTMT stmt;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &stmt)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
      stmt, (SQLCHAR*)"select n, pad from Big; insert into Marker (n) values (1)", SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt)));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  // 6400 rows at 5 ms each would take half a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(c.Execute("select count(*) from Marker").Scalar(), "0");
}

// The cursor is closed after one row, and the same statement handle is reused. n < 10 selects
// values 0–9, each copied 64 times by the doublings, so 640.
TEST(StandinProtocol, ClosingAHalfReadResultDoesNotHang) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  FillBigTable(c);
  SQLHSTMT stmt;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &stmt)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"select n, pad from Big", SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  EXPECT_TRUE(SQL_SUCCEEDED(SQLCloseCursor(stmt)));
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLExecDirect(stmt, (SQLCHAR*)"select count(*) from Big where n < 10", SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  SQLINTEGER n = 0;
  SQLLEN ind = 0;
  SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &ind);
  EXPECT_EQ(n, 640);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// The 1 s timeout is far below the 3000 ms delay. The driver must give up with HYT00, and the time
// under 2900 ms shows it did not wait for the delayed answer.
TEST(StandinProtocol, QueryTimeoutSendsAttentionDuringADelayedAnswer) {
  StandinProcess sql("[faults]\ndelay_ms = 3000\n[database StockHollow]\ntables = T0101\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  SQLHSTMT stmt;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &stmt)));
  SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
  const auto start = std::chrono::steady_clock::now();
  const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)"select count(*) from T0101", SQL_NTS);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(rc, SQL_ERROR);
  const auto diags = Diagnostics(SQL_HANDLE_STMT, stmt);
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].sqlstate, "HYT00");
  EXPECT_LT(took, std::chrono::milliseconds(2900));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// The hold fault: a matching batch gets no answer at all until the client cancels; the cancel is
// answered, so the session goes on with the next statement.
TEST(StandinProtocol, AHeldStatementIsAnsweredOnlyByTheCancel) {
  // The pattern is lower case while the batch says FROM T0101, so the match ignores case. Only the
  // 1 s timeout's cancel ends the wait, and select 5 then proves the session still works.
  StandinProcess sql(
      "[faults]\nhold_statement = from t0101\n[database StockHollow]\n"
      "tables = T0101\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  SQLHSTMT stmt;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &stmt)));
  SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select count(*) FROM T0101", SQL_NTS), SQL_ERROR);
  const auto diags = Diagnostics(SQL_HANDLE_STMT, stmt);
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].sqlstate, "HYT00");
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(c.Execute("select 5").Scalar(), "5");
}

// The fail fault: a matching batch runs nothing and fails as one that met a lock; the session goes
// on with the next statement.
TEST(StandinProtocol, AFailedStatementRunsNothingAndTheSessionGoesOn) {
  // The fault text is found inside the longer ALTER DATABASE batch, which fails with the lock
  // number. The SIMPLE variant does not contain it and succeeds.
  StandinProcess sql(
      "[faults]\nfail_statement = SET RECOVERY FULL\n[database StockHollow]\n"
      "tables = T0101\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  const HarnessResult failed =
      c.Execute("ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.native_error(), 1222);
  EXPECT_TRUE(c.Execute("ALTER DATABASE [StockHollow] SET RECOVERY SIMPLE WITH NO_WAIT").ok);
  EXPECT_EQ(c.Execute("select 5").Scalar(), "5");
}

// The SQL Server Browser's answer: the named instance's TCP port, or silence for another name.
TEST(StandinBrowser, AnswersTheInstanceQueryWithItsPort) {
  // The expected answer is a 0x05 byte, the data length as one byte followed by a zero byte, then
  // the data text; a size below 256 fits that byte.
  Config config = DefaultConfig();
  config.instance_name = "SQLEXPRESS";
  const std::string data =
      "ServerName;STANDIN;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;"
      "14330;;";
  const std::string answer = std::string("\x05") + static_cast<char>(data.size()) + '\0' + data;
  // The explicit length 12 keeps the trailing NUL (1 + 10 + 1 bytes), which a plain literal would
  // cut off. The instance name also matches in lower case. Likewise 7 is 1 + 5 + 1 for OTHER.
  EXPECT_EQ(BrowserAnswer(std::string("\x04sqlexpress\0", 12), config, 14330), answer);
  EXPECT_EQ(BrowserAnswer("\x04SQLEXPRESS", config, 14330), answer);  // without the NUL
  EXPECT_EQ(BrowserAnswer("\x03", config, 14330), answer);            // every instance
  EXPECT_EQ(BrowserAnswer(std::string("\x04OTHER\0", 7), config, 14330), std::nullopt);
  EXPECT_EQ(BrowserAnswer("\x0F", config, 14330), std::nullopt);
  EXPECT_EQ(BrowserAnswer("", config, 14330), std::nullopt);
}

// The limit is 2 statements, so the third finds the connection closed, and the fourth fails too
// because the client does not reconnect. A fresh connection starts its count anew.
TEST(StandinProtocol, DropsTheConnectionAfterTheConfiguredNumberOfStatements) {
  StandinProcess sql(
      "[faults]\ndrop_after_statements = 2\n[database StockHollow]\ntables = T0101\n");
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  EXPECT_TRUE(c.Execute("select 1").ok);
  EXPECT_TRUE(c.Execute("select 2").ok);
  const HarnessResult r = c.Execute("select 3");
  EXPECT_FALSE(r.ok);
  ASSERT_FALSE(r.diags.empty());
  EXPECT_THAT(r.diags[0].message, HasSubstr("EOF"));  // FreeTDS: "Unexpected EOF from the server"
  EXPECT_FALSE(c.Execute("select 4").ok);
  // A new connection is served again (the count is per connection).
  HarnessOdbcClient d;
  ASSERT_TRUE(d.Connect(sql.connection_string("StockHollow")));
  EXPECT_TRUE(d.Execute("select 1").ok);
}

// Only the last 4 lines are checked, since earlier batches may be traced too. A batch with a
// syntax error is still traced, and its newline becomes a blank.
TEST(StandinProtocol, TraceHoldsEveryStatementInOrder) {
  StandinProcess sql;
  HarnessOdbcClient c;
  ASSERT_TRUE(c.Connect(sql.connection_string("StockHollow")));
  c.Execute("select 1");
  c.Execute("select DB_NAME()");
  c.Execute("selct nonsense");
  c.Execute("select 'two\nlines'");
  const auto lines = sql.trace_lines();
  ASSERT_GE(lines.size(), 4u);
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  EXPECT_THAT(tail,
              ElementsAre("select 1", "select DB_NAME()", "selct nonsense", "select 'two lines'"));
}

// Six threads, each with its own connection and table, so the threads share only the server. good
// is atomic because every thread may increment it; all 6 must see their 20 rows.
TEST(StandinProtocol, ServesSeveralConnectionsAtOnce) {
  StandinProcess sql;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      HarnessOdbcClient c;
      if (!c.Connect(sql.connection_string("StockHollow"))) return;
      const std::string table = "P" + std::to_string(t);
      if (!c.Execute("create table " + table + " (a int null)").ok) return;
      for (int i = 0; i < 20; ++i)
        if (!c.Execute("insert into " + table + " (a) values (" + std::to_string(i) + ")").ok)
          return;
      if (c.Execute("select count(*) from " + table).Scalar() == "20") ++good;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 6);
}

// FreeTDS's tsql: a client we did not write.
TEST(StandinProtocol, OutsideClientTsqlRunsStatements) {
  // Skips instead of failing where tsql is missing.
  if (std::system("command -v tsql > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "tsql (freetds-bin) is not installed";
  StandinProcess sql;
  const std::string script = sql.folder() + "/script.sql";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(
        "select C001 from T0101 where C000 = '*'\ngo\n"
        "create table TS (a int null, b varchar(20) null)\ngo\n"
        "insert into TS (a, b) values (42, 'from tsql')\ngo\n"
        "select a, b from TS\ngo\n"
        "select * from missing_table\ngo\n",
        f);
    std::fclose(f);
  }
  // Each go ends a batch. stderr is merged into the pipe so the error for the missing table
  // appears in output, and tsql separates columns with a tab.
  const std::string cmd = "TDSVER=7.4 tsql -H 127.0.0.1 -p " + std::to_string(sql.port()) +
                          " -U sa -P standin -D StockHollow < " + script + " 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  pclose(p);
  EXPECT_THAT(output, HasSubstr("TESTCUST"));
  EXPECT_THAT(output, HasSubstr("42\tfrom tsql"));
  EXPECT_THAT(output, HasSubstr("Invalid object name 'missing_table'"));
  // Reading the row back over ODBC shows that the insert made by tsql was stored.
  EXPECT_EQ(sql.QueryScalar("StockHollow", "select b from TS"), "from tsql");
}

}  // namespace
}  // namespace ardenkeep::standin

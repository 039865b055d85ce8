// Each statement family the service sends (start-time work, connection checks, bookkeeping tables,
// log clearing, KeyPart runs), in the exact forms it sends them, through the real driver; and SQL
// Server's refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep::standin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Connected {
 public:
  explicit Connected(const std::string& config = "", const std::string& db = "StockHollow")
      : sql(config) {
    std::vector<SqlDiag> diags;
    if (!c.Connect(sql.connection_string(db), &diags))
      ADD_FAILURE() << "connect failed: " << (diags.empty() ? "" : diags[0].message);
  }
  HarnessResult Run(const std::string& s) { return c.Execute(s); }
  // Only the first value of the first row is returned. A SQL NULL, an error or no row at all comes
  // back as std::nullopt, as the object_id and C005 checks below rely on.
  std::optional<std::string> Scalar(const std::string& s) { return c.Execute(s).Scalar(); }

  StandinProcess sql;
  HarnessOdbcClient c;
};

// Returns the first diagnostic's message, or an empty string when there is none, so that failure
// output can be streamed without checking the list.
std::string Msg(const HarnessResult& r) { return r.diags.empty() ? "" : r.diags[0].message; }

// ---- capability queries, @@VERSION ----

TEST(StandinSql, CapabilityQueriesOfConnectDatabase) {
  Connected t;
  EXPECT_EQ(t.Scalar("select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), "
                     "4) AS INT) "),
            "15");
  EXPECT_EQ(t.Scalar("select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), "
                     "3) AS INT) "),
            "0");
  EXPECT_EQ(t.Scalar("select CAST(SERVERPROPERTY('EngineEdition') AS INT) "), "3");
  const auto banner = t.Scalar("Select @@VERSION");
  ASSERT_TRUE(banner);
  // The banner is only looked at where the service reads the release year, at a fixed offset.
  EXPECT_EQ(banner->substr(21, 4), "2019");  // characters 22 to 25
}

TEST(StandinSql, ConfiguredVersionEditionAndBanner) {
  Connected t(
      "[server]\nproduct_version = 10.50.1600.1\nengine_edition = 2\n"
      "version_banner = Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1 (X64)\\n\\tStandard "
      "Edition\n"
      "[database StockHollow]\ntables = T0101\n");
  EXPECT_EQ(t.Scalar("select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), "
                     "4) AS INT) "),
            "10");
  EXPECT_EQ(t.Scalar("select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), "
                     "3) AS INT) "),
            "50");
  EXPECT_EQ(t.Scalar("select CAST(SERVERPROPERTY('EngineEdition') AS INT) "), "2");
  EXPECT_EQ(t.Scalar("Select @@VERSION"),
            "Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1 (X64)\n\tStandard Edition");
}

// ---- InitFromDatabase ----

TEST(StandinSql, PixelholdAndCustomerCodeQueries) {
  Connected t(
      "[database StockHollow]\ntables = T0101\ncustomer_code = CUST-77\n[database Pixelhold]\n");
  // Pixelhold counts as present because the config gives it a [database Pixelhold] section, even
  // though that section is empty.
  EXPECT_EQ(t.Scalar("select count(*) from master.dbo.sysdatabases where name = 'Pixelhold' "),
            "1");
  EXPECT_EQ(t.Scalar("select C001 from StockHollow.dbo.T0101 where (C000 = '**' or C000 = '*') "),
            "CUST-77");
  // The bare database prefix and the bracketed one must both reach the same table.
  EXPECT_EQ(t.Scalar("select C001 from [StockHollow].dbo.T0101 where (C000 = '**' or C000 = '*') "),
            "CUST-77");
  // An empty customer_code leaves the query valid and successful but with no rows. The service has
  // to tell this apart from the missing-table error checked next.
  Connected none("[database StockHollow]\ntables = T0101\ncustomer_code =\n");
  const HarnessResult r =
      none.Run("select C001 from StockHollow.dbo.T0101 where (C000 = '**' or C000 = '*') ");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.rows.empty());
  // Here T0101 is not declared in the tables list, so the select fails with the same error number
  // as a select from an unknown object.
  Connected no_table("[database StockHollow]\n");
  EXPECT_EQ(
      no_table.Run("select C001 from StockHollow.dbo.T0101 where (C000 = '**' or C000 = '*') ")
          .native_error(),
      208);
}

// ---- TableExists / ColumnExists ----

TEST(StandinSql, TableAndColumnExistenceQueries) {
  Connected t;
  const std::string table_q =
      "select Count(*) from sysobjects where id = object_id('T0245' ) and type = 'U'";
  const std::string column_q =
      "select count(*) from sysobjects a join syscolumns b on  a.id = b.id and b.name  = 'C005' "
      "where a.name  = 'T0245'   and a.xtype = 'U' ";
  EXPECT_EQ(t.Scalar("select DB_NAME()"), "StockHollow");
  EXPECT_EQ(t.Scalar(table_q), "0");
  EXPECT_EQ(t.Scalar(column_q), "0");
  // The table is created without C005, so the table check becomes 1 while the column check stays 0
  // until the later alter adds the column.
  ASSERT_TRUE(t.Run("create table T0245 (C001 bigint identity(1,1) not null, C004 varchar(50) not "
                    "null, primary key (C001))")
                  .ok);
  EXPECT_EQ(t.Scalar(table_q), "1");
  EXPECT_EQ(t.Scalar(column_q), "0");
  // A primary-key constraint is an object too, but not a user table.
  EXPECT_EQ(t.Scalar("select count(*) from sysobjects where xtype = 'PK'"), "2");  // T0101's too
  EXPECT_EQ(t.Scalar("select count(*) from sysobjects where type = 'U'"), "2");    // T0101, T0245
  ASSERT_TRUE(t.Run("alter table StockHollow.dbo.T0245 Add C005 varchar(15) null").ok);
  EXPECT_EQ(t.Scalar(column_q), "1");
  // The checks look at the current database.
  ASSERT_TRUE(t.Run("use master").ok);
  EXPECT_EQ(t.Scalar(table_q), "0");
  EXPECT_EQ(t.Scalar("select DB_NAME()"), "master");
  ASSERT_TRUE(t.Run("use [StockHollow]").ok);
  EXPECT_EQ(t.Scalar(table_q), "1");
  // A one-part name and a bracketed three-part name give the same object id, so their difference
  // is 0.
  EXPECT_EQ(t.Scalar("select object_id('dbo.T0245') - object_id('[StockHollow].[dbo].[T0245]')"),
            "0");
  // object_id of an unknown name is NULL, which Scalar reports as nullopt rather than as a number.
  EXPECT_EQ(t.Scalar("select object_id('NoSuchTable')"), std::nullopt);
}

TEST(StandinSql, AViewIsNoUserTable) {
  Connected t;
  // The view reuses the name the service later probes as a user table. The service's type = 'U'
  // probe must then see 0, even though the name is taken.
  ASSERT_TRUE(t.Run("create view T0245 as select C000, C001 as code from T0101").ok);
  EXPECT_EQ(
      t.Scalar("select Count(*) from sysobjects where id = object_id('T0245' ) and type = 'U'"),
      "0");
  EXPECT_EQ(
      t.Scalar("select count(*) from sysobjects where id = object_id('T0245') and type = 'V'"),
      "1");
  // The alias code maps to T0101.C001. The default database's customer row, with C000 = '*',
  // carries TESTCUST.
  EXPECT_EQ(t.Scalar("select code from T0245 where C000 = '*'"), "TESTCUST");
  // Each of these statements is refused with SQL Server's own number. They cover an insert through
  // the view, dropping it as if it were a table, reusing its name for a table, a create view that
  // is not alone in its batch, and a view over a missing column.
  EXPECT_EQ(t.Run("insert into T0245 (C000) values ('x')").native_error(), 4406);
  EXPECT_EQ(t.Run("drop table T0245").native_error(), 3705);
  EXPECT_EQ(t.Run("create table T0245 (a int null)").native_error(), 2714);
  EXPECT_EQ(t.Run("select 1; create view V2 as select 1 as a").native_error(), 111);
  EXPECT_EQ(t.Run("create view V3 as select nothing from T0101").native_error(), 207);
  // A view resolves its names in its own database.
  ASSERT_TRUE(t.Run("use master").ok);
  // The view's own T0101 still resolves in StockHollow although the session has moved to master,
  // so the count is 1.
  EXPECT_EQ(t.Scalar("select count(*) from StockHollow.dbo.T0245"), "1");
  ASSERT_TRUE(t.Run("use StockHollow").ok);
  EXPECT_TRUE(t.Run("drop view T0245").ok);
  // Once the view is dropped, its name is unknown again, as any missing table is.
  EXPECT_EQ(t.Run("select * from T0245").native_error(), 208);
}

// ---- bookkeeping tables ----

TEST(StandinSql, BookkeepingTablesAsTheServiceCreatesAndUsesThem) {
  Connected t;
  const std::string D = "StockHollow";
  // The table and index layouts mirror what the service creates. Creating an index name that
  // already exists, or a table that already exists, must be refused, because the service relies on
  // those refusals when it creates them again.
  ASSERT_TRUE(t.Run("create table " + D +
                    ".dbo.T0245 (C001 bigint identity(1,1) not null,C002 DateTime not null,"
                    "C003 varchar(20) not null,C004 varchar(50) not null,C005 varchar(15) "
                    "null,primary key (C001))")
                  .ok);
  ASSERT_TRUE(t.Run("create index T0245_02 on " + D + ".dbo.T0245 (C005,C002,C003)").ok);
  ASSERT_TRUE(t.Run("create index T0245_03 on " + D + ".dbo.T0245 (C002,C003,C005)").ok);
  EXPECT_EQ(t.Run("create index T0245_03 on " + D + ".dbo.T0245 (C002)").native_error(), 1913);
  ASSERT_TRUE(t.Run("create table " + D +
                    ".dbo.T0246 (C001 int not null,C002 varchar(10) null,C003 varchar(10) null,"
                    "C004 varchar(10) null,C005 char(1) null,primary key(C001))")
                  .ok);
  EXPECT_EQ(t.Run("create table " + D + ".dbo.T0246 (C001 int not null)").native_error(), 2714);

  // RecordProgramVersion and ReadTransportMode
  EXPECT_EQ(t.Scalar("select count(*) from " + D + ".dbo.T0246"), "0");
  // C005 is left out of the insert, so it starts as NULL. This is the state the transport-mode
  // read below sees before the update.
  const HarnessResult ins =
      t.Run("insert into " + D + ".dbo.T0246 (C001,C002,C003,C004) values (1, '','1.0.0.1' , '') ");
  EXPECT_TRUE(ins.ok);
  EXPECT_EQ(ins.row_count, 1);
  EXPECT_EQ(t.Run("update " + D + ".dbo.T0246 set C003 = '1.0.0.2' ").row_count, 1);
  // '10.200.300.4000' has 15 characters, which does not fit varchar(10). The update fails and
  // leaves the stored value at 1.0.0.2.
  EXPECT_EQ(t.Run("update " + D + ".dbo.T0246 set C003 = '10.200.300.4000' ").native_error(), 8152);
  EXPECT_EQ(t.Scalar("select C003 from " + D + ".dbo.T0246"), "1.0.0.2");
  const HarnessResult mode = t.Run("select C005 from " + D + ".dbo.T0246");
  ASSERT_EQ(mode.rows.size(), 1u);
  EXPECT_EQ(mode.rows[0][0], std::nullopt);
  ASSERT_TRUE(t.Run("update " + D + ".dbo.T0246 set C005 = '2'").ok);
  EXPECT_EQ(t.Scalar("select C005 from " + D + ".dbo.T0246"), "2");

  // InsertEventRow: identity, server time, byte limits
  const HarnessResult ev = t.Run(
      "insert into " + D +
      ".dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'' ,'Ardenkeep Start' ,'Ardenkeep' )");
  EXPECT_TRUE(ev.ok) << Msg(ev);
  EXPECT_EQ(ev.row_count, 1);
  EXPECT_TRUE(t.Run("insert into " + D +
                    ".dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'StockHollow' ,'Full "
                    "Backup 완료' ,'Ardenkeep' )")
                  .ok);
  // 51 single-byte characters overflow C004's varchar(50) by one.
  const std::string text51(51, 'x');
  EXPECT_EQ(
      t.Run("insert into " + D + ".dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'' ,'" +
            text51 + "' ,'Ardenkeep' )")
          .native_error(),
      8152);
  // 25 Hangul syllables are 50 bytes: fits; 26 do not.
  std::string hangul;
  for (int i = 0; i < 25; ++i) hangul += "가";
  EXPECT_TRUE(t.Run("insert into " + D +
                    ".dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'' ,'" + hangul +
                    "' ,'Ardenkeep' )")
                  .ok);
  EXPECT_EQ(
      t.Run("insert into " + D + ".dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'' ,'" +
            hangul + "가' ,'Ardenkeep' )")
          .native_error(),
      8152);
  // C003 is varchar(20) and the literal has 21 letters, so this insert fails too.
  EXPECT_EQ(t.Run("insert into " + D +
                  ".dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'ABCDEFGHIJKLMNOPQRSTU' "
                  ",'x' ,'Ardenkeep' )")
                .native_error(),
            8152);
  // Failed inserts consumed identity values, as SQL Server's do.
  const HarnessResult rows =
      t.Run("select C001, C003, C004, C005 from " + D + ".dbo.T0245 order by C001");
  // Six inserts were attempted. Ids 1 and 2 succeeded, 3 failed (51 x), 4 succeeded (25 Hangul
  // syllables), and 5 and 6 failed. Only 1, 2 and 4 remain, so the third row's id is 4.
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.rows[0][0], "1");
  EXPECT_EQ(rows.rows[1][2], "Full Backup 완료");
  EXPECT_EQ(rows.rows[2][0], "4");

  // PurgeEventRows: older than 30 days by the server clock
  ASSERT_TRUE(
      t.Run("insert into " + D +
            ".dbo.T0245 (C002,C003,C004,C005) values (getDate() - 31, '', 'old', 'Ardenkeep')")
          .ok);
  // This row is dated one minute before the purge cutoff of getDate() - 30, so it counts as older.
  // The -29 row is newer than the cutoff and stays. That makes row_count 2.
  ASSERT_TRUE(t.Run("insert into " + D +
                    ".dbo.T0245 (C002,C003,C004,C005) values (dateadd(minute, -1, getDate() - 30), "
                    "'', 'old2', 'Ardenkeep')")
                  .ok);
  ASSERT_TRUE(
      t.Run("insert into " + D +
            ".dbo.T0245 (C002,C003,C004,C005) values (getDate() - 29, '', 'recent', 'Ardenkeep')")
          .ok);
  const HarnessResult purge = t.Run("delete from " + D + ".dbo.T0245 where C002 < getDate() - 30");
  EXPECT_TRUE(purge.ok);
  EXPECT_EQ(purge.row_count, 2);
  EXPECT_EQ(t.Scalar("select count(*) from " + D + ".dbo.T0245 where C004 = 'recent'"), "1");
}

TEST(StandinSql, MigratingAnOlderEventTable) {
  Connected t(
      "[database StockHollow]\ntables = T0101\n"
      "sql = create table T0245 (C001 bigint identity(1,1) not null, C002 datetime not null, C003 "
      "varchar(20) not null, C004 varchar(50) not null, primary key (C001))\n"
      "sql = insert into T0245 (C002, C003, C004) values ('2024-01-01 10:00', '', 'a'), "
      "('2024-01-02', 'Pixelhold', 'b')\n");
  ASSERT_TRUE(t.Run("alter table StockHollow.dbo.T0245 Add C005 varchar(15) null").ok);
  // Adding the same column again is refused, so the service can tell that the table was already
  // migrated.
  EXPECT_EQ(t.Run("alter table StockHollow.dbo.T0245 Add C005 varchar(15) null").native_error(),
            2705);
  const HarnessResult u = t.Run("update StockHollow.dbo.T0245 set C005 = 'Ardenkeep' ");
  // Both seeded rows are touched, which proves the added column spans the existing rows.
  EXPECT_EQ(u.row_count, 2);
  EXPECT_EQ(t.Scalar("select count(*) from T0245 where C005 = 'Ardenkeep'"), "2");
  // The identity goes on after the rebuild.
  ASSERT_TRUE(
      t.Run("insert into T0245 (C002, C003, C004, C005) values (getdate(), '', 'c', 'Ardenkeep')")
          .ok);
  // The seeded rows took ids 1 and 2, so the next insert gets 3.
  EXPECT_EQ(t.Scalar("select max(C001) from T0245"), "3");
  // A NOT NULL column with no default cannot be added to a table that has rows.
  EXPECT_EQ(t.Run("alter table T0245 Add C006 int not null").native_error(), 4901);
}

// ---- log clearing statements ----

TEST(StandinSql, LogClearingStatementsOfTheNewerPath) {
  // log_files = 2 makes the database report two log files, named as the next checks expect.
  Connected t("[database StockHollow]\ntables = T0101\nlog_files = 2\n");
  ASSERT_TRUE(t.Run("ALTER DATABASE [StockHollow] SET RECOVERY SIMPLE WITH NO_WAIT").ok);
  EXPECT_EQ(t.Scalar("select recovery_model_desc from sys.databases where name = 'StockHollow'"),
            "SIMPLE");
  const HarnessResult logs = t.Run(
      "select name from sys.master_files where database_id = DB_ID('StockHollow') "
      "  and type_desc = 'LOG'");
  ASSERT_TRUE(logs.ok) << Msg(logs);
  ASSERT_EQ(logs.rows.size(), 2u);
  EXPECT_EQ(logs.rows[0][0], "StockHollow_log");
  EXPECT_EQ(logs.rows[1][0], "StockHollow_log2");
  for (const auto& row : logs.rows) {
    // Each USE plus SHRINKFILE batch goes through one Execute, so the results hold one entry per
    // statement in the batch.
    const HarnessResult shrink = t.Run("USE [StockHollow]; DBCC SHRINKFILE('" + *row[0] + "')");
    EXPECT_TRUE(shrink.ok) << Msg(shrink);
    // DBCC answers with its result set (DbId, FileId, ...); its 2528 message ends with the
    // rows and FreeTDS drops it with SQL_NO_DATA, as it does for SQL Server's.
    ASSERT_EQ(shrink.results.size(), 2u);  // USE's empty result, then DBCC's rows
    EXPECT_EQ(shrink.results[1].columns.at(1), "FileId");
  }
  // An unknown logical file name and a SHRINKDATABASE are each refused with their own numbers.
  EXPECT_EQ(t.Run("DBCC SHRINKFILE('NoSuchFile')").native_error(), 8985);
  EXPECT_EQ(t.Run("DBCC SHRINKDATABASE('StockHollow')").native_error(), 2526);
  ASSERT_TRUE(t.Run("ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT").ok);
  EXPECT_EQ(t.Scalar("select recovery_model_desc from sys.databases where name = 'StockHollow'"),
            "FULL");
  // A missing database yields two diagnostics, and both numbers must be present. native_error()
  // shows only one of them, so HasNative is used instead.
  const HarnessResult nowhere = t.Run("ALTER DATABASE [Nowhere] SET RECOVERY FULL WITH NO_WAIT");
  EXPECT_FALSE(nowhere.ok);
  EXPECT_TRUE(nowhere.HasNative(5011));
  EXPECT_TRUE(nowhere.HasNative(5069));
  // PARTIAL is not a recovery model, so the statement fails as a syntax error.
  EXPECT_EQ(t.Run("ALTER DATABASE [StockHollow] SET RECOVERY PARTIAL WITH NO_WAIT").native_error(),
            102);
}

TEST(StandinSql, LogClearingStatementsOfTheOlderPath) {
  // Version 9.00 selects the older path, where BACKUP LOG WITH TRUNCATE_ONLY is still accepted.
  Connected t(
      "[server]\nproduct_version = 9.00.1399.06\nengine_edition = 3\n"
      "[database StockHollow]\ntables = T0101\nlog_files = 2\n");
  ASSERT_TRUE(t.Run("use [StockHollow]").ok);
  const HarnessResult logs = t.Run(
      "select name from sys.master_files where database_id = DB_ID('StockHollow')   and type_desc "
      "= 'LOG'");
  ASSERT_EQ(logs.rows.size(), 2u);
  for (const auto& row : logs.rows) {
    // Truncate and shrink run once per log file, following the service's loop. The truncate must
    // keep working when it is repeated.
    const HarnessResult trunc =
        t.Run("SET NOCOUNT ON; BACKUP LOG [StockHollow] WITH TRUNCATE_ONLY");
    EXPECT_TRUE(trunc.ok) << Msg(trunc);
    EXPECT_TRUE(t.Run("SET NOCOUNT ON; DBCC SHRINKFILE('" + *row[0] + "')").ok);
  }
  // With version 9.00 the banner's year at the same offset as 2019 reads 2005.
  EXPECT_EQ(t.Scalar("Select @@VERSION")->substr(21, 4), "2005");
}

TEST(StandinSql, SqlServer2000HasNoSysMasterFiles) {
  // At version 8.00, sys.master_files does not exist and fails as an unknown object, but
  // master.dbo.sysdatabases still answers.
  Connected t("[server]\nproduct_version = 8.00.2039\n[database StockHollow]\ntables = T0101\n");
  const HarnessResult r = t.Run(
      "select name from sys.master_files where database_id = DB_ID('StockHollow')   and type_desc "
      "= 'LOG'");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.native_error(), 208);
  EXPECT_EQ(t.Scalar("select count(*) from master.dbo.sysdatabases where name = 'StockHollow'"),
            "1");
  // "Microsoft SQL Server  2000 - ...": two blanks, the year at characters 23 to 26.
  EXPECT_EQ(t.Scalar("Select @@VERSION")->substr(22, 4), "2000");
}

TEST(StandinSql, TruncateOnlyIsRefusedFrom2008On) {
  // The default version is 15, which is 2008 or later, so the same batch the older path runs is
  // refused here with error 155.
  Connected t;
  const HarnessResult r = t.Run("SET NOCOUNT ON; BACKUP LOG [StockHollow] WITH TRUNCATE_ONLY");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.native_error(), 155);
  EXPECT_THAT(Msg(r), HasSubstr("'TRUNCATE_ONLY' is not a recognized BACKUP option."));
}

// ---- KeyPart runs: T0500, T0501, SETUP and the SH_ procedures ----

const char* kKeyPartConfig =
    "[database BRAXONVILLE01]\n"
    "tables = T0101, T0500, T0501, SETUP\n"
    "stem07 = 2\n"
    "keypart_procedures = row 1\n"
    "sql = update T0500 set C001 = '3', C011 = '1', C031 = '1', C033 = '1'\n"
    "[procedure BRAXONVILLE01 SH_KeyInit]\n"
    "answer = row 1\n"
    "answer HT = row 0\n"
    "answer KS = empty\n"
    "[procedure BRAXONVILLE01 SH_T0120KeyRebuild]\n"
    "answer = empty\n"
    "[procedure BRAXONVILLE01 SH_T0123KeyRebuild]\n"
    "answer = none\n"
    "[procedure BRAXONVILLE01 SH_T0124KeyRebuild]\n"
    "answer = error 50001 rebuild failed\n";

// The sql line has already set C001 to 3 and C011, C031, C033 to 1. In the select list, index 0 is
// C001, index 3 is C011 and index 10 is C031.
TEST(StandinSql, KeyPartStatusTableStatements) {
  Connected t(kKeyPartConfig, "BRAXONVILLE01");
  const std::string db = "BRAXONVILLE01";
  EXPECT_TRUE(t.Run("use " + db).ok);
  const HarnessResult row = t.Run(
      "select "
      "C001,C002,C003,C011,C012,C013,C014,C015,C016,C017,C031,C032,C033,C034,C035,C036,C037,C038,"
      "C039 from " +
      db + ".dbo.T0500 ");
  ASSERT_TRUE(row.ok) << Msg(row);
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(row.rows[0][0], "3");
  EXPECT_EQ(row.rows[0][3], "1");
  EXPECT_EQ(row.rows[0][10], "1");
  // The update carries the status text in Hangul plus the database name. The read-back shows
  // multibyte text surviving the round trip through the driver.
  const HarnessResult start = t.Run(
      "update " + db +
      ".dbo.T0500 set C001 = '2', C003 = '2024-03-15', C021 = '0', C022 = '0', C023 = '0', "
      "C024 = '0', C025 = '0', C026 = '0', C027 = '0', C041 = '0', C042 = '0', C043 = '0', C044 = "
      "'0', "
      "C045 = '0', C046 = '0', C047 = '0', C048 = '0', C049 = '0', C051 = 'KeyPart 정리 시작(" +
      db +
      ")', "
      "C052 = 0, C053 = 0, C054 = '2024-03-15 10:00:00', C055 = ''");
  EXPECT_TRUE(start.ok) << Msg(start);
  EXPECT_EQ(start.row_count, 1);
  EXPECT_EQ(t.Scalar("select C051 from [" + db + "].dbo.T0500"),
            "KeyPart 정리 시작(BRAXONVILLE01)");
  // Two rows were already in T0501 before the delete, so row_count is 2.
  const HarnessResult del = t.Run("delete from " + db + ".dbo.T0501");
  EXPECT_EQ(del.row_count, 2);
  // The SETUP row with C001 = 'STEM' and C003 = '07' carries C004 = '2', which matches the
  // config's stem07 = 2.
  EXPECT_EQ(t.Scalar("select C004 from " + db + ".dbo.SETUP where C001 = 'STEM' and C003 = '07' "),
            "2");
  EXPECT_TRUE(t.Run("update " + db +
                    ".dbo.T0500 set C001 = '1', C002 = '2024-03-15', C051 = 'KeyPart정리 완료!!!', "
                    "C052 = 0, C053 = 0, C055 = '2024-03-15 10:05:00'")
                  .ok);
  // T0500 is unqualified here because the earlier use made BRAXONVILLE01 current. + joins the two
  // strings with a slash.
  EXPECT_EQ(t.Scalar("select C001 + '/' + C002 from T0500"), "1/2024-03-15");
}

TEST(StandinSql, KeyProceduresAnswerAsConfigured) {
  Connected t(kKeyPartConfig, "BRAXONVILLE01");
  // SH_KeyInit answers per argument. CS falls back to answer = row 1, HT matches its own row 0,
  // and KS gets an empty result that still has its C001 column.
  HarnessResult r = t.Run("Exec SH_KeyInit 'CS' ");
  ASSERT_TRUE(r.ok) << Msg(r);
  EXPECT_THAT(r.columns, ElementsAre("C001"));
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "1");
  EXPECT_EQ(t.Run("Exec SH_KeyInit 'HT' ").Scalar(), "0");
  r = t.Run("Exec SH_KeyInit 'KS' ");
  EXPECT_TRUE(r.ok);
  EXPECT_THAT(r.columns, ElementsAre("C001"));
  EXPECT_TRUE(r.rows.empty());
  r = t.Run("Exec SH_T0120KeyRebuild 'DS' ");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.rows.empty());
  // The E variant expects two arguments and refuses one. The B variant accepts one and refuses
  // two. Neither has its own section in the config.
  EXPECT_EQ(t.Run("Exec SH_T0120EKeyRebuild '2', 'SY' ").Scalar(), "1");
  EXPECT_EQ(t.Run("Exec SH_T0120EKeyRebuild 'SY' ").native_error(), 201);
  EXPECT_EQ(t.Run("Exec SH_T0120BKeyRebuild 'HD', 'x' ").native_error(), 8144);
  // answer = none differs from answer = empty: here not even a column list comes back.
  r = t.Run("Exec SH_T0123KeyRebuild 'OT' ");  // no result set at all
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.columns.empty());
  // answer = error raises the configured number, and the configured text becomes the message.
  r = t.Run("Exec SH_T0124KeyRebuild 'OT' ");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.native_error(), 50001);
  EXPECT_THAT(Msg(r), HasSubstr("rebuild failed"));
  EXPECT_EQ(t.Run("Exec SH_NoSuchProc 'OT' ").native_error(), 2812);
  // Procedures resolve in the current database.
  ASSERT_TRUE(t.Run("use master").ok);
  // After use master the bare procedure name is unknown, while the three-part name still reaches
  // it in BRAXONVILLE01.
  EXPECT_EQ(t.Run("Exec SH_KeyInit 'CS' ").native_error(), 2812);
  EXPECT_EQ(t.Run("Exec BRAXONVILLE01.dbo.SH_KeyInit 'CS' ").Scalar(), "1");
}

// ---- general semantics ----

TEST(StandinSql, UseAcceptsBracketedAndBareNames) {
  Connected t("[database StockHollow]\ntables = T0101\n[database QUENDALIST01]\n");
  EXPECT_TRUE(t.Run("use QUENDALIST01").ok);
  EXPECT_EQ(t.Scalar("select DB_NAME()"), "QUENDALIST01");
  // Database names match regardless of case, and DB_NAME() then reports the configured spelling.
  EXPECT_TRUE(t.Run("use [stockhollow]").ok);
  EXPECT_EQ(t.Scalar("select DB_NAME()"), "StockHollow");
  // Inside brackets ]] stands for one ], so this names Stock]Hollow. No such database exists, so
  // use fails.
  EXPECT_EQ(t.Run("use [Stock]]Hollow]").native_error(), 911);
  EXPECT_EQ(t.Scalar("select count(*) from StockHollow..T0101"), "1");
  EXPECT_EQ(t.Scalar("select count(*) from [StockHollow].[dbo].[T0101]"), "1");
  EXPECT_EQ(t.Run("select count(*) from Nowhere.dbo.T0101").native_error(), 208);
  // Both the empty schema between two dots and dbo resolve. Any other schema, or an unknown
  // database, is treated as a missing object.
  EXPECT_EQ(t.Run("select count(*) from StockHollow.other.T0101").native_error(), 208);
}

TEST(StandinSql, DateArithmeticAndFunctions) {
  Connected t;
  ASSERT_TRUE(t.Run("create table D (d datetime not null)").ok);
  ASSERT_TRUE(t.Run("insert into D (d) values ('2024-03-15 12:00:00')").ok);
  // Integer arithmetic on datetime counts days. 2024-03-15 minus 30 days crosses 29 February 2024
  // and lands on 2024-02-14. Adding 0.5 adds twelve hours, taking 12:00 to next midnight.
  EXPECT_EQ(t.Scalar("select d - 30 from D"), "2024-02-14 12:00:00.000");
  EXPECT_EQ(t.Scalar("select d + 0.5 from D"), "2024-03-16 00:00:00.000");
  EXPECT_EQ(t.Scalar("select count(*) from D where d > '2024-03-15'"), "1");
  EXPECT_EQ(t.Scalar("select count(*) from D where d < getDate() - 30"), "1");
  EXPECT_EQ(t.Scalar("select convert(varchar(10), d, 120) from D"), "2024-03-15");
  EXPECT_EQ(t.Scalar("select datediff(day, '2024-03-01', d) from D"), "14");
  // An unparsable date and a NULL in a NOT NULL column are each refused.
  EXPECT_EQ(t.Run("insert into D (d) values ('not a date')").native_error(), 241);
  EXPECT_EQ(t.Run("insert into D (d) values (null)").native_error(), 515);
  // Too few arguments is SQL Server's 174, never a read past the argument list.
  EXPECT_EQ(t.Run("select datepart()").native_error(), 174);
  EXPECT_EQ(t.Run("select dateadd(day, 1)").native_error(), 174);
}

TEST(StandinSql, ConversionsAndArithmeticErrors) {
  Connected t;
  // '42' is cast to 43 after adding 1, and 7 / 2 truncates to 3 because both operands are
  // integers. len ignores trailing blanks, so 'abc   ' has length 3.
  EXPECT_EQ(t.Scalar("select cast('42' as int) + 1"), "43");
  EXPECT_EQ(t.Run("select cast('4x2' as int)").native_error(), 245);
  EXPECT_EQ(t.Run("select 1 / 0").native_error(), 8134);
  EXPECT_EQ(t.Scalar("select 7 / 2"), "3");
  EXPECT_EQ(t.Scalar("select isnull(null, 'fallback')"), "fallback");
  EXPECT_EQ(t.Scalar("select len('abc   ')"), "3");
  EXPECT_EQ(t.Scalar("select upper('abc') + lower('DEF')"), "ABCdef");
  EXPECT_EQ(t.Run("select nosuchfunction(1)").native_error(), 195);
  EXPECT_EQ(t.Run("select @undeclared").native_error(), 137);
}

TEST(StandinSql, QueriesWithJoinsGroupingAndOrdering) {
  Connected t;
  ASSERT_TRUE(t.Run("create table A (id int not null primary key, name varchar(20) null)").ok);
  ASSERT_TRUE(t.Run("create table B (a_id int not null, amount int null)").ok);
  ASSERT_TRUE(t.Run("insert into A (id, name) values (1, 'one'), (2, 'two'), (3, 'three')").ok);
  ASSERT_TRUE(t.Run("insert into B (a_id, amount) values (1, 10), (1, 5), (2, 7), (2, null)").ok);
  // Grouped, one has amounts 10 and 5 (total 15, n 2), two has 7 and NULL (total 7, n 1), and
  // three has no B rows (n 0, total NULL). NULL sorts lowest, so with desc it comes last.
  const HarnessResult r = t.Run(
      "select a.name, count(b.amount) as n, sum(b.amount) total from A a left join B b on a.id = "
      "b.a_id "
      "group by a.name order by total desc");
  ASSERT_TRUE(r.ok) << Msg(r);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0][0], "one");
  EXPECT_EQ(r.rows[0][2], "15");
  EXPECT_EQ(r.rows[2][1], "0");
  EXPECT_EQ(r.rows[2][2], std::nullopt);
  // A non-aggregated column with no group by is refused.
  EXPECT_EQ(t.Run("select name, count(*) from A").native_error(), 8120);
  // native_error() is 0 here, meaning success. id and a_id each exist in only one table, so the
  // unqualified names are not ambiguous.
  EXPECT_EQ(t.Run("select id from A join B on id = a_id where amount = 1 or id = 2").native_error(),
            0);
  // B's a_id values are 1, 1, 2, 2. Of the ids that match, the highest is 2, which is two.
  EXPECT_EQ(t.Scalar("select top 1 name from A where id in (select a_id from B) order by id desc"),
            "two");
  EXPECT_EQ(t.Scalar("select count(*) from A where exists (select 1 from B where B.a_id = A.id)"),
            "2");
  // The self join makes id ambiguous, an unknown alias is refused, and a bare column is refused
  // where a condition is expected.
  EXPECT_EQ(t.Run("select id from A a join A b on a.id = b.id").native_error(), 209);
  EXPECT_EQ(t.Run("select x.id from A a").native_error(), 4104);
  EXPECT_EQ(t.Run("select * from A where name").native_error(), 4145);
}

}  // namespace
}  // namespace ardenkeep::standin

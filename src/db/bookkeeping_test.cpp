/*
 * Tests Bookkeeping against a scripted SQL fake that records each statement and answers by exact
 * text or by prefix. The fixture connects to a database named StockHollow and answers every write
 * with a zero count. Tables scripts whether T0245, its C005 column and T0246 exist. The tests
 * compare exact statement lists and the connection state afterwards. They show that failed writes
 * are passed over, while failed existence checks and T0246 reads raise ArdenkeepError.
 */
#include "db/bookkeeping.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/error.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;
using Statements = std::vector<std::string>;

// Texts of the existence queries ComSql sends; the fake matches them exactly, so even a changed
// blank stops the answer from applying.
const std::string kExistsT0245 =
    "select Count(*) from sysobjects where id = object_id('T0245' ) and type = 'U'";
const std::string kExistsT0246 =
    "select Count(*) from sysobjects where id = object_id('T0246' ) and type = 'U'";
const std::string kHasC005 =
    "select count(*) from sysobjects a join syscolumns b on  a.id = b.id and b.name  = 'C005' "
    "where a.name  = 'T0245'   and a.xtype = 'U' ";
// The expected statements carry StockHollow because that is the name the fixture returns for
// select DB_NAME().
const std::string kCreateT0245 =
    "create table [StockHollow].dbo.T0245 (C001 bigint identity(1,1) not null,C002 DateTime not "
    "null,C003 varchar(20) not null,C004 varchar(50) not null,C005 varchar(15) null,primary key "
    "(C001))";
const std::string kIndex02 = "create index T0245_02 on [StockHollow].dbo.T0245 (C005,C002,C003)";
const std::string kIndex03 = "create index T0245_03 on [StockHollow].dbo.T0245 (C002,C003,C005)";
const std::string kCreateT0246 =
    "create table [StockHollow].dbo.T0246 (C001 int not null,C002 varchar(10) null,C003 "
    "varchar(10) null,C004 varchar(10) null,C005 char(1) null,primary key(C001))";
const std::string kAlter = "alter table [StockHollow].dbo.T0245 Add C005 varchar(15) null";
// SqlLiteral's text ends in a blank after the closing quote, which the insert expectations below
// also show.
const std::string kTagAll = "update [StockHollow].dbo.T0245 set C005 = 'Ardenkeep' ";
const std::string kSelectMode = "select C005 from [StockHollow].dbo.T0246";
const std::string kCountT0246 = "select count(*) from [StockHollow].dbo.T0246";

// A connection to a server that answers the capability queries; everything after the connect
// is what the test looks at.
class BookkeepingTest : public ::testing::Test {
 protected:
  BookkeepingTest() {
    fakes::SetTestConnection(settings, values);
    fake.ScriptConnect(3, 15);
    // The writes bookkeeping makes; the server has nothing to report on them.
    for (const char* write : {"create ", "alter table ", "update ", "insert into ", "delete from "})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
    fake.OnExact("select DB_NAME()", ScriptedSql::Value("", "StockHollow"));
  }
  void Tables(bool t0245, bool c005, bool t0246) {
    // Each "1" or "0" count decides one branch of EnsureBookkeepingTables.
    fake.OnExact(kExistsT0245, ScriptedSql::Value("", t0245 ? "1" : "0"));
    fake.OnExact(kHasC005, ScriptedSql::Value("", c005 ? "1" : "0"));
    fake.OnExact(kExistsT0246, ScriptedSql::Value("", t0246 ? "1" : "0"));
  }
  // What ran after the capability queries, open/close markers included.
  Statements Work() const {
    Statements out;
    for (const auto& e : fake.log)
      if (!e.sql.starts_with("select CAST(")) out.push_back(e.sql);
    return out;
  }

  ScriptedSql fake;
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  fakes::RecordingEventLogger events;
  ComSql sql{fake, values, settings, events};
  Bookkeeping book{sql, values};
};

TEST_F(BookkeepingTest, EmptyDatabaseGetsBothTablesAndTheIndexes) {
  Tables(false, false, false);
  book.EnsureBookkeepingTables();
  // A DB_NAME query comes before each existence check; T0245 is created with both indexes, then
  // T0246.
  EXPECT_EQ(Work(), (Statements{"<open>", "select DB_NAME()", kExistsT0245, kCreateT0245, kIndex02,
                                kIndex03, "select DB_NAME()", kExistsT0246, kCreateT0246}));
  EXPECT_TRUE(sql.Connected());  // the start's next step closes it
}

TEST_F(BookkeepingTest, OlderEventTableGetsTheTagColumnButNoIndexes) {
  Tables(true, false, true);
  book.EnsureBookkeepingTables();
  // C005 is checked only once T0245 exists; the migrated table gets the column and the tag update
  // but no indexes, and an existing T0246 is left alone.
  EXPECT_EQ(Work(), (Statements{"<open>", "select DB_NAME()", kExistsT0245, "select DB_NAME()",
                                kHasC005, kAlter, kTagAll, "select DB_NAME()", kExistsT0246}));
}

TEST_F(BookkeepingTest, CurrentTablesAreLeftAsTheyAre) {
  Tables(true, true, true);
  book.EnsureBookkeepingTables();
  for (const auto& s : fake.Statements()) {
    EXPECT_FALSE(s.starts_with("create") || s.starts_with("alter") || s.starts_with("update")) << s;
  }
}

TEST_F(BookkeepingTest, FailedCreatesAreIgnored) {
  Tables(false, false, false);
  // The create statements return errors, yet every one is still tried: index 03 runs and the T0246
  // create is the last statement.
  fake.OnPrefix("create ", ScriptedSql::Error("CREATE TABLE permission denied"));
  book.EnsureBookkeepingTables();
  const Statements s = fake.Statements();
  EXPECT_EQ(s.back(), kCreateT0246);
  EXPECT_NE(std::find(s.begin(), s.end(), kIndex03), s.end());
}

TEST_F(BookkeepingTest, FailedExistenceCheckReachesTheCaller) {
  // Unlike a failed write, a failed existence query is not passed over and ends
  // EnsureBookkeepingTables with an error.
  fake.OnExact(kExistsT0245, ScriptedSql::Error("Invalid object name 'sysobjects'."));
  EXPECT_THROW(book.EnsureBookkeepingTables(), ArdenkeepError);
}

TEST_F(BookkeepingTest, DatabaseNameStaysAName) {
  // The name holds ], ; and ' to show bracketing doubles ] and leaves the rest inside the
  // brackets, while text literals double '.
  values.CurrentDatabase = "Stock]Hollow;'x";
  book.PurgeEventRows();
  EXPECT_EQ(fake.Statements().back(),
            "delete from [Stock]]Hollow;'x].dbo.T0245 where C002 < getDate() - 30");
  book.InsertEventRow("Ardenkeep", "a'b", "it's ]");
  EXPECT_EQ(fake.Statements().back(),
            "insert into [Stock]]Hollow;'x].dbo.T0245 (C002,C003,C004,C005) values ( getDate() "
            ",'a''b' ,'it''s ]' ,'Ardenkeep' )");
}

TEST_F(BookkeepingTest, NoConnectionMeansNoWork) {
  // Every connect fails, so ReadTransportMode returns the default "1", and each of the five
  // operations makes its own attempt without sending any statement.
  fake.fail_open = true;
  Tables(false, false, false);
  book.EnsureBookkeepingTables();
  book.RecordProgramVersion("1.0.0.1");
  book.PurgeEventRows();
  EXPECT_EQ(book.ReadTransportMode(), "1");
  EXPECT_FALSE(book.InsertEventRow("Ardenkeep", "", "x"));
  EXPECT_TRUE(fake.Statements().empty());
  EXPECT_EQ(fake.opens.size(), 5u);  // each operation tried its own connect
}

TEST_F(BookkeepingTest, RecordProgramVersionUpdatesEveryRowOrInsertsRowOne) {
  struct Case {
    std::string count, statement;
  } cases[] = {
      {"2", "update [StockHollow].dbo.T0246 set C003 = '1.0.0.1' "},
      {"0",
       "insert into [StockHollow].dbo.T0246 (C001,C002,C003,C004) values (1, '','1.0.0.1' , '') "},
  };
  for (const auto& c : cases) {
    // A fresh fake per case keeps the statement log to this case alone; only the count query and
    // the write among its five statements are checked.
    ScriptedSql fake;
    fake.ScriptConnect(3, 15);
    // The writes bookkeeping makes; the server has nothing to report on them.
    for (const char* write : {"create ", "alter table ", "update ", "insert into ", "delete from "})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
    // A count of "2" makes an update with no where clause, so every row gets the version; "0"
    // inserts row 1.
    fake.OnExact(kCountT0246, ScriptedSql::Value("", c.count));
    ComSql sql(fake, values, settings);
    Bookkeeping(sql, values).RecordProgramVersion("1.0.0.1");
    const Statements s = fake.Statements();
    ASSERT_EQ(s.size(), 5u) << c.count;
    EXPECT_EQ(s[3], kCountT0246);
    EXPECT_EQ(s[4], c.statement);
    EXPECT_EQ(fake.log.back().sql, "<close>");
  }
}

TEST_F(BookkeepingTest, RecordProgramVersionGoesOnWhenTheWriteFails) {
  // The update fails, yet nothing is raised and the connection is still closed afterwards.
  fake.OnExact(kCountT0246, ScriptedSql::Value("", "1"));
  fake.OnPrefix("update ", ScriptedSql::Error("String or binary data would be truncated."));
  book.RecordProgramVersion("10.20.30.40");
  EXPECT_FALSE(sql.Connected());
}

// The failing read throws before DisconnectDatabase, so the connection stays open, and the loop
// closes it before the next operation.
TEST_F(BookkeepingTest, UnreadableServiceTableReachesTheCallerAndLeavesTheConnectionOpen) {
  const std::function<void()> operations[] = {
      [&] { book.RecordProgramVersion("1.0.0.1"); },
      [&] { book.ReadTransportMode(); },
  };
  fake.OnPrefix("select C005 from ", ScriptedSql::Error("Invalid object name 'T0246'."));
  fake.OnPrefix("select count(*) from ", ScriptedSql::Error("Invalid object name 'T0246'."));
  for (const auto& op : operations) {
    EXPECT_THROW(op(), ArdenkeepError);
    EXPECT_TRUE(sql.Connected());
    sql.DisconnectDatabase();
  }
}

TEST_F(BookkeepingTest, ReadTransportModeTakesANonEmptyC005) {
  using Rows = std::vector<std::vector<std::optional<std::string>>>;
  struct Case {
    const char* name;
    Rows rows;
    std::string mode;
  } cases[] = {
      {"two", {{"2"}}, "2"},
      {"empty", {{""}}, "1"},
      {"blank-padded empty", {{" "}}, "1"},
      {"null", {{std::nullopt}}, "1"},
      {"no row", {}, "1"},
      {"first of two rows", {{"3"}, {"2"}}, "3"},
  };
  for (const auto& c : cases) {
    ScriptedSql fake;
    fake.ScriptConnect(3, 15);
    // The writes bookkeeping makes; the server has nothing to report on them.
    for (const char* write : {"create ", "alter table ", "update ", "insert into ", "delete from "})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
    // Trailing blanks are trimmed, so " " counts as unset; null and no row keep "1", and of two
    // rows the first one wins.
    fake.OnExact(kSelectMode, ScriptedSql::Rows({"C005"}, c.rows));
    ComSql sql(fake, values, settings);
    EXPECT_EQ(Bookkeeping(sql, values).ReadTransportMode(), c.mode) << c.name;
    EXPECT_EQ(fake.Statements().back(), kSelectMode) << c.name;
    EXPECT_FALSE(sql.Connected()) << c.name;
  }
}

TEST_F(BookkeepingTest, InsertEventRowReportsTheOutcomeAndAlwaysDisconnects) {
  struct Case {
    ScriptedSql::Answer answer;
    bool written;
  } cases[] = {
      {ScriptedSql::Count(1), true},
      {ScriptedSql::Count(0), true},
      {ScriptedSql::Error("String or binary data would be truncated."), false},
  };
  for (const auto& c : cases) {
    ScriptedSql fake;
    fake.ScriptConnect(3, 15);
    // The writes bookkeeping makes; the server has nothing to report on them.
    for (const char* write : {"create ", "alter table ", "update ", "insert into ", "delete from "})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
    fake.OnPrefix("insert into ", c.answer);
    ComSql sql(fake, values, settings);
    ASSERT_TRUE(sql.ConnectDatabase());  // the caller's own connection is closed all the same
    EXPECT_EQ(Bookkeeping(sql, values).InsertEventRow("Ardenkeep", "StockHollow", "Full Backup"),
              c.written);
    EXPECT_EQ(fake.Statements().back(),
              "insert into [StockHollow].dbo.T0245 (C002,C003,C004,C005) values ( getDate() "
              ",'StockHollow' ,'Full Backup' ,'Ardenkeep' )");
    EXPECT_FALSE(sql.Connected());
  }
}

TEST_F(BookkeepingTest, PurgeDeletesOlderThanThirtyDaysAndDisconnects) {
  book.PurgeEventRows();
  // Purge sends exactly one delete between its own open and close.
  EXPECT_EQ(Work(),
            (Statements{"<open>", "delete from [StockHollow].dbo.T0245 where C002 < getDate() - 30",
                        "<close>"}));
}

}  // namespace
}  // namespace ardenkeep

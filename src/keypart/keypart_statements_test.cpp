/*
 * Checks KeyPartStatements against a scripted SQL fake. The tests cover bracket quoting of the
 * database name, literal quoting in T0500 updates, and sending "use" again after the connection is
 * closed or reopened on another database.
 */
#include "keypart/keypart_statements.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;

// A connection opened by ComSql on CurrentDatabase "StockHollow", as every run starts.
struct StatementsHarness {
  StatementsHarness() {
    values.CurrentDatabase = "StockHollow";
    fake.ScriptConnect(3, 15);
    // Each write prefix answers a zero row count and SH_KeyInit answers an empty result, so a test
    // scripts only what it checks.
    for (const char* write : {"use [", "update [", "delete from [", "insert into "})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
    fake.OnPrefixOtherwise("Exec SH_KeyInit ", ScriptedSql::Rows({}, {}));
    EXPECT_TRUE(sql.ConnectDatabase());
    // Clearing the log drops the statements sent while connecting, so Statements() holds only what
    // the test itself sent.
    fake.log.clear();
  }
  ScriptedSql fake;
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  ComSql sql{fake, values, settings};
  KeyPartStatements statements{sql};
};

TEST(KeyPartStatements, UseBracketsTheNameAndTablesFollowIt) {
  StatementsHarness h;
  // The "]" in the name is doubled inside the brackets and the quote stays single, which gives
  // "use [Brax]]on'01]". Table then repeats the same bracketed form.
  h.statements.Use("Brax]on'01");
  EXPECT_EQ(h.fake.Statements(), (std::vector<std::string>{"use [Brax]]on'01]"}));
  EXPECT_EQ(h.fake.current_database, "Brax]on'01");
  EXPECT_EQ(h.statements.Table("T0500"), "[Brax]]on'01].dbo.T0500");
}

TEST(KeyPartStatements, UpdateQuotesTextsAndLeavesNumbers) {
  StatementsHarness h;
  h.statements.Use("BRAXONVILLE01");
  // The quote in the text is doubled, so the whole text, comment marker included, stays one
  // literal. The number column is written bare.
  h.statements.UpdateT0500(
      {{"C051", "KeyPart 정리 시작(a'); drop table T0500 --)"}, {"C052", "0", true}, {"C055", ""}});
  EXPECT_EQ(h.fake.Statements().back(),
            "update [BRAXONVILLE01].dbo.T0500 set C051 = 'KeyPart 정리 시작(a''); drop table "
            "T0500 --)' , C052 = 0, C055 = '' ");
}

// The database sink closes the connection after each event; the reopen lands in
// CurrentDatabase, and a procedure called by bare name would then resolve there.
TEST(KeyPartStatements, ReissuesUseAfterEveryReopen) {
  // These are the two ways the connection can change under the statements. Either the next
  // statement reopens it, or another caller reopens it first on StockHollow while it looks
  // connected again.
  struct Case {
    std::string name;
    bool reopen_by_other_caller;  // else: the next statement reopens
  } cases[] = {{"closed by an event", false}, {"reopened by another statement", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatementsHarness h;
    h.statements.Use("BRAXONVILLE01");
    h.statements.Query("Exec SH_KeyInit 'DS' ");
    h.sql.DisconnectDatabase();
    // This reopen raises OpenCount, so the next Query differs from the count Use recorded even
    // though Connected() is true.
    if (c.reopen_by_other_caller) h.sql.ExecSql("insert into [StockHollow].dbo.T0245 ...");
    h.statements.Query("Exec SH_KeyInit 'DT' ");
    h.statements.Exec("delete from [BRAXONVILLE01].dbo.T0501");

    std::vector<std::string> used_in_db;
    // Entries that start with "<" are the fake's open and close markers. They are skipped so that
    // only real statements are checked for the database they ran in.
    for (const auto& e : h.fake.log)
      if (e.database == "BRAXONVILLE01" && !e.sql.starts_with("<")) used_in_db.push_back(e.sql);
    EXPECT_EQ(used_in_db,
              (std::vector<std::string>{"Exec SH_KeyInit 'DS' ", "Exec SH_KeyInit 'DT' ",
                                        "delete from [BRAXONVILLE01].dbo.T0501"}));
    const auto all = h.fake.Statements();
    // Exactly two uses are expected, the first from Use and one more before the Query that follows
    // the reopen. Neither the first Query nor the delete adds one.
    EXPECT_EQ(std::count(all.begin(), all.end(), "use [BRAXONVILLE01]"), 2)
        << "one use at the start, one after the reopen, none while nothing reopened";
  }
}

}  // namespace
}  // namespace ardenkeep

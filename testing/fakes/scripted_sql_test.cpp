/*
 * Tests of the scripted SQL fake itself: that the strict fake reports unscripted statements, that
 * the lax one answers them empty, that ScriptConnect answers the capability queries, and that
 * otherwise rules yield to rules added later.
 */
#include "testing/fakes/scripted_sql.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace ardenkeep::fakes {
namespace {

SqlConnectParams Params() { return {"FreeTDS", "127.0.0.1,1433", "StockHollow", "sa", "secret"}; }

// A test must not pass on answers nobody chose: the strict fake names the statement.
TEST(ScriptedSqlStrict, UnscriptedQueryAndStatementFailTheTest) {
  // The expected failure is matched by substring of the ADD_FAILURE message, and the check
  // requires exactly one nonfatal failure inside the block.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedSql sql;
        sql.Open(Params());
        sql.Query("select 1", StatementTimeLimit::zero());
      },
      "statement nobody scripted: select 1");
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedSql sql;
        sql.Open(Params());
        sql.Execute("delete from x", StatementTimeLimit::zero());
      },
      "statement nobody scripted: delete from x");
}

TEST(ScriptedSqlStrict, LaxFakeAnswersEmptyAndZero) {
  ScriptedSql sql{ScriptedSql::Unscripted::kAnswer};
  sql.Open(Params());
  // An unmatched query in the lax fake returns a default SqlResult, hence no columns.
  EXPECT_TRUE(sql.Query("select 1", StatementTimeLimit::zero()).columns.empty());
  EXPECT_EQ(sql.Execute("delete from x", StatementTimeLimit::zero()), 0);
}

TEST(ScriptedSqlStrict, ScriptConnectAnswersTheCapabilityQueriesInOrder) {
  ScriptedSql sql;
  // Edition 2, major 10, minor 50; the answers come back in the order kCapabilityQueries asks
  // them.
  sql.ScriptConnect(2, 10, 50);
  sql.Open(Params());
  std::vector<std::string> answers;
  for (const auto& query : kCapabilityQueries)
    answers.push_back(sql.Query(query, StatementTimeLimit::zero()).FirstText());
  EXPECT_EQ(answers, (std::vector<std::string>{"10", "50", "2"}));
}

// A fixture's fallback must not hide what a test scripts after it.
TEST(ScriptedSqlStrict, OtherwiseRulesComeAfterEveryOtherRule) {
  ScriptedSql sql;
  sql.OnPrefixOtherwise("update ", ScriptedSql::Count(0));
  sql.OnExact("update t set a = 1", ScriptedSql::Count(3));
  sql.Open(Params());
  // The exact rule answers 3 although the otherwise rule was added first; the second update
  // matches only the prefix fallback and gets 0.
  EXPECT_EQ(sql.Execute("update t set a = 1", StatementTimeLimit::zero()), 3);
  EXPECT_EQ(sql.Execute("update u set b = 2", StatementTimeLimit::zero()), 0);
}

}  // namespace
}  // namespace ardenkeep::fakes

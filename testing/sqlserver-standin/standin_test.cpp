// Configuration parsing of the stand-in (no process needed).

#include <gtest/gtest.h>

#include "testing/sqlserver-standin/config.h"

namespace ardenkeep::standin {
namespace {

// The default configuration has one database, and its stock login is the one that the wire tests
// log in with; the banner's year sits at a fixed offset, 21, so the test reads four characters
// there.
TEST(StandinConfig, DefaultIsStockHollowWithSaLogin) {
  const Config c = DefaultConfig();
  EXPECT_EQ(c.login, "sa");
  EXPECT_EQ(c.password, "standin");
  EXPECT_EQ(c.product_version, "15.0.2000.5");
  EXPECT_EQ(c.engine_edition, 3);
  EXPECT_EQ(c.version_banner.substr(21, 4), "2019");
  ASSERT_EQ(c.databases.size(), 1u);
  EXPECT_EQ(c.databases[0].name, "StockHollow");
  EXPECT_EQ(c.databases[0].customer_code, "TESTCUST");
  EXPECT_TRUE(c.CompressionSupported());
}

// One text exercises every section; a line starting with ';' is a comment, and the parse error is
// printed if parsing fails.
TEST(StandinConfig, ParsesAllSections) {
  Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig(
      "; comment\n[server]\nlogin = backup\npassword = pw\nproduct_version = 9.00.1399.06\n"
      "engine_edition = 2\n[faults]\nrefuse_logins = yes\ndrop_after_statements = 3\ndelay_ms = "
      "10\n"
      "[database BRAXONVILLE01]\ntables = T0500, SETUP\nlog_files = 2\nrecovery = SIMPLE\n"
      "keypart_procedures = row 1\nsql = update T0500 set C001 = '3'\n"
      "[procedure BRAXONVILLE01 SH_KeyInit]\nanswer = empty\nanswer HT = error 50000 boom\n",
      c, &error))
      << error;
  EXPECT_EQ(c.login, "backup");
  // Major comes from the first field of product_version, so "9.00.1399.06" gives 9, which turns
  // compression support off and selects the 2005 banner.
  EXPECT_EQ(c.Major(), 9);
  EXPECT_FALSE(c.CompressionSupported());
  EXPECT_EQ(c.version_banner.substr(21, 4), "2005");
  EXPECT_TRUE(c.faults.refuse_logins);
  EXPECT_EQ(c.faults.drop_after_statements, 3);
  ASSERT_EQ(c.databases.size(), 1u);
  const DatabaseConfig& db = c.databases[0];
  EXPECT_EQ(db.log_files, 2);
  EXPECT_EQ(db.recovery, "SIMPLE");
  // Nine procedures exist from a single procedure section, so the parser adds procedures itself;
  // the one configured explicitly comes first.
  ASSERT_EQ(db.procedures.size(), 9u);
  EXPECT_EQ(db.procedures[0].name, "SH_KeyInit");
  ASSERT_EQ(db.procedures[0].answer.parts.size(), 1u);
  EXPECT_EQ(db.procedures[0].answer.parts[0].kind, AnswerPart::Kind::kResult);
  EXPECT_FALSE(db.procedures[0].answer.parts[0].has_row);
  EXPECT_EQ(db.procedures[0].params, 1);
  // The "answer HT" key becomes an answer used only when the argument is HT, separate from the
  // default answer.
  ASSERT_EQ(db.procedures[0].by_argument.at("HT").parts.size(), 1u);
  EXPECT_EQ(db.procedures[0].by_argument.at("HT").parts[0].kind, AnswerPart::Kind::kError);
  EXPECT_EQ(db.procedures[4].params, 2);
}

// A procedure's answer is a sequence of parts, sent in the order written.
TEST(StandinConfig, ProcedureAnswersAreSequencesOfParts) {
  Config c;
  std::string error;
  ASSERT_TRUE(
      ParseConfig("[database K]\n[procedure K P]\n"
                  "answer = count 3; print 키 재구성; row 1; result Other NULL; empty; "
                  "error 2627 dup key\nanswer X = none\n",
                  c, &error))
      << error;
  const ProcedureConfig& p = c.databases[0].procedures[0];
  const std::vector<AnswerPart>& parts = p.answer.parts;
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(parts[0].kind, AnswerPart::Kind::kCount);
  EXPECT_EQ(parts[0].number, 3);
  EXPECT_EQ(parts[1].kind, AnswerPart::Kind::kPrint);
  EXPECT_EQ(parts[1].value, "키 재구성");
  // A row part without a column name gets column C001; "result Other NULL" names the column and
  // marks the value as NULL rather than as text.
  EXPECT_EQ(parts[2].column, "C001");
  EXPECT_EQ(parts[2].value, "1");
  EXPECT_EQ(parts[3].column, "Other");
  EXPECT_TRUE(parts[3].value_null);
  EXPECT_FALSE(parts[4].has_row);
  EXPECT_EQ(parts[5].kind, AnswerPart::Kind::kError);
  EXPECT_EQ(parts[5].number, 2627);
  EXPECT_EQ(parts[5].value, "dup key");
  EXPECT_TRUE(p.by_argument.at("X").parts.empty());
  // Each of these fails: a count with no number, a negative count, an empty part between
  // semicolons, a non-numeric error number, none mixed with other parts, and an empty answer.
  for (const char* bad : {"count", "count -1", "row 1;; row 2", "error x boom", "none; row 1", ""})
    EXPECT_FALSE(ParseConfig(std::string("[database K]\n[procedure K P]\nanswer = ") + bad + "\n",
                             c, &error))
        << bad;
}

TEST(StandinConfig, RejectsUnknownKeysAndSections) {
  Config c;
  std::string error;
  EXPECT_FALSE(ParseConfig("[server]\nlogn = sa\n", c, &error));
  // Errors cite the line of the offending key.
  EXPECT_NE(error.find("line 2"), std::string::npos);
  // Rejected in turn: a misspelled section name, an unknown table, and a procedure for an
  // undeclared database.
  EXPECT_FALSE(ParseConfig("[databases X]\n", c, &error));
  EXPECT_FALSE(ParseConfig("[database X]\ntables = T9999\n", c, &error));
  EXPECT_FALSE(ParseConfig("[procedure Y SH_KeyInit]\nanswer = row 1\n", c, &error));
}

}  // namespace
}  // namespace ardenkeep::standin

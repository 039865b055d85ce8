/*
 * Checks the report formatting functions. UrlEncodeText is checked against a table of cases and
 * against every nonzero byte value. BuildSocketReportLine is checked against a named table of
 * reports covering both line shapes, the trimming rules and the kinds that send nothing.
 * BuildReportForm is checked case by case for field order, trimming, encoding and endpoint.
 * Reports are written as aggregates in the order kind, customer code, computer name, database,
 * result code, command code.
 */
#include "monitor/report_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

namespace ardenkeep {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

struct EncodeCase {
  std::string input;
  std::string expected;
};

class UrlEncodeTextTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeTextTest, EncodesBytes) {
  EXPECT_EQ(UrlEncodeText(GetParam().input), GetParam().expected);
}

// Cases run from empty text through kept characters, blanks, escaped punctuation, control bytes
// and high bytes, to truncation at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlEncodeTextTest,
    ::testing::Values(
        EncodeCase{"", ""}, EncodeCase{"AZaz09", "AZaz09"}, EncodeCase{"!$'()*-.@_", "!$'()*-.@_"},
        EncodeCase{"a b  c", "a+b++c"}, EncodeCase{":\\+%", "%3A%5C%2B%25"},
        EncodeCase{"~/&=\"#,;?[]{}|^`<>", "%7E%2F%26%3D%22%23%2C%3B%3F%5B%5D%7B%7D%7C%5E%60%3C%3E"},
        EncodeCase{"\t\r\n\x01\x1F\x7F", "%09%0D%0A%01%1F%7F"},
        EncodeCase{"\x80\xC7\xD1\xFF", "%80%C7%D1%FF"},
        // Everything after the first NUL is dropped.
        EncodeCase{std::string("ab\0c d", 6), "ab"}, EncodeCase{std::string("\0x", 2), ""}));

// Starts at 1 because a NUL byte yields empty output, which the table above covers.
TEST(UrlEncodeText, EveryByteStaysBecomesPlusOrUppercaseEscape) {
  const std::string kept = "!$'()*-.@_";
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string out = UrlEncodeText(std::string(1, c));
    // In the default "C" locale isalnum is true only for ASCII letters and digits, which matches
    // StaysUnencoded.
    if (std::isalnum(b) || kept.find(c) != std::string::npos) {
      EXPECT_EQ(out, std::string(1, c)) << b;
    } else if (b == ' ') {
      EXPECT_EQ(out, "+");
    } else {
      char expected[4];
      // "%%%02X" gives, for example, "%7F" for 127; four bytes hold the three characters and the
      // NUL.
      std::snprintf(expected, sizeof(expected), "%%%02X", b);
      EXPECT_EQ(out, expected) << b;
    }
  }
}

// `line` is nullopt for a kind that must send nothing; `wants_reply` is checked only when a line
// is built.
struct LineCase {
  const char* name;
  Report report;
  std::optional<std::string> line;
  bool wants_reply;
};

class SocketReportLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SocketReportLineTest, BuildsLine) {
  const auto built = BuildSocketReportLine(GetParam().report);
  // Presence must agree first; a kind that sends nothing ends the case here.
  ASSERT_EQ(built.has_value(), GetParam().line.has_value());
  if (!built) return;
  EXPECT_EQ(built->line, *GetParam().line);
  EXPECT_EQ(built->wants_reply, GetParam().wants_reply);
}

// The last argument names each instantiated case after its `name` field.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketReportLineTest,
    ::testing::Values(
        LineCase{"Backup",
                 {"2", "C001", "PC-1", "StockHollow", "012", "9"},
                 "ATB||ER||C001||StockHollow||012||PC-1||ATB",
                 false},
        LineCase{"KeyPart",
                 {"4", "C001", "PC-1", "BRAXONVILLE1", "011", ""},
                 "ATB||KX||C001||BRAXONVILLE1||011||PC-1||ATB",
                 false},
        // Customer code and computer name are trimmed; database and result code are not.
        LineCase{"TrimsOnlyIdAndName",
                 {"2", " C001  ", "\tPC-1 ", " Stock ", " 012", ""},
                 "ATB||ER||C001|| Stock || 012||PC-1||ATB",
                 false},
        LineCase{"EmptyDatabase",
                 {"2", "C001", "PC", "", "007", ""},
                 "ATB||ER||C001||||007||PC||ATB",
                 false},
        // Kind 5 trims all three of its values and ignores database and computer name.
        LineCase{"Companion",
                 {"5", " C001 ", "PC", "Db", " 00 ", " 3\r\n"},
                 "TXE||NB||C001||3||00||TXE",
                 true},
        LineCase{"CompanionNoCommand",
                 {"5", "C001", "", "", "41", ""},
                 "TXE||NB||C001||||41||TXE",
                 true},
        LineCase{"KindOne", {"1", "C001", "PC", "Db", "012", ""}, std::nullopt, false},
        LineCase{"KindThree", {"3", "C001", "PC", "Db", "012", ""}, std::nullopt, false},
        LineCase{"KindWithBlank", {" 2", "C001", "PC", "Db", "012", ""}, std::nullopt, false},
        LineCase{"KindEmpty", {"", "C001", "PC", "Db", "012", ""}, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildReportForm, BackupStatusFieldsInOrderTrimmedAndEncoded) {
  // The database is trimmed, converted to code page 949 and encoded; the blank inside it becomes
  // "+". The command code "ignored" appears in no field.
  const auto form = BuildReportForm({"2", " C001  ", "PC-1 ", " 한글 DB", "012\t", "ignored"});
  ASSERT_TRUE(form);
  EXPECT_EQ(form->endpoint, "/API/BK_SendError.php");
  EXPECT_THAT(form->fields, ElementsAre(Pair("SORT", "ER"), Pair("ID", "C001"),
                                        Pair("DATABASE", "%C7%D1%B1%DB+DB"), Pair("ERROR", "012"),
                                        Pair("PCNAME", "PC-1")));
}

TEST(BuildReportForm, KeyPartStatusUsesItsSort) {
  // The colon in the customer code is encoded as %3A, and an empty database still sends an empty
  // DATABASE field.
  const auto form = BuildReportForm({"4", "C:1", "PC", "", "010", ""});
  ASSERT_TRUE(form);
  EXPECT_EQ(form->endpoint, "/API/BK_SendError.php");
  EXPECT_THAT(form->fields,
              ElementsAre(Pair("SORT", "KX"), Pair("ID", "C%3A1"), Pair("DATABASE", ""),
                          Pair("ERROR", "010"), Pair("PCNAME", "PC")));
}

TEST(BuildReportForm, CompanionOutcomeHasItsOwnEndpointAndEmptyCommandPart) {
  const auto form = BuildReportForm({"5", "C001 ", "PC", "Db", " 21", ""});
  ASSERT_TRUE(form);
  EXPECT_EQ(form->endpoint, "/API/BK_TxCommandAndError.php");
  EXPECT_THAT(form->fields, ElementsAre(Pair("ITEM", "NB"), Pair("ID", "C001"), Pair("COMMD", ""),
                                        Pair("ERROR", "21")));
}

TEST(BuildReportForm, OtherKindsSendNothing) {
  // "2 " fails like " 2" because the kind is compared exactly, without trimming.
  for (const char* kind : {"", "1", "3", "6", "22", "2 "}) {
    EXPECT_FALSE(BuildReportForm({kind, "C001", "PC", "Db", "012", ""})) << kind;
  }
}

}  // namespace
}  // namespace ardenkeep

/*
 * Table-driven tests for the text helpers: a parameterized suite runs each TrimControls case as
 * its own test, and tables check ParseSignedInt and ASCII case folding, each row reporting its
 * input on failure.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

struct TrimCase {
  std::string input;
  std::string expected;
};

class TrimControlsTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimControlsTest, TrimsBytesUpToBlank) {
  EXPECT_EQ(TrimControls(GetParam().input), GetParam().expected);
}

// The 9 covers the leading NUL, which would end a plain C string, and also the literal's
// terminating NUL, which is trimmed like the other control bytes. "\x7F" "a\x7F" is split so that
// 'a' is not read as a hex digit of the escape. DEL (127) lies above 32, so it stays.
INSTANTIATE_TEST_SUITE_P(
    Table, TrimControlsTest,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n", ""}, TrimCase{"  a b  ", "a b"},
                      TrimCase{std::string("\0\x01\x1F a\x20\x0D\x0A", 9), "a"},
                      TrimCase{"a\x01 b", "a\x01 b"},  // inner bytes stay
                      TrimCase{"!x!", "!x!"},          // 33 is not trimmed
                      TrimCase{"\x7F"
                               "a\x7F",
                               "\x7F"
                               "a\x7F"},
                      TrimCase{"\xC7\xD1 ", "\xC7\xD1"}));

// "12 " fails because only leading blanks are allowed, and "2147483648" fails because it is one
// past INT32_MAX.
TEST(ParseSignedIntTest, SignedDecimalsWithLeadingBlanksOnly) {
  struct Case {
    std::string text;
    bool ok;
    int32_t value;
  } cases[] = {{"42", true, 42},
               {"  -7", true, -7},
               {"+0", true, 0},
               {"2147483647", true, INT32_MAX},
               {"-2147483648", true, INT32_MIN},
               {"2147483648", false, 0},
               {"12 ", false, 0},
               {"", false, 0},
               {"-", false, 0},
               {"0x10", false, 0}};
  // A failed parse leaves value untouched, so only successes are compared.
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(ParseSignedInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(AsciiCaseTest, OnlyAsciiLettersFold) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("PixelHold", "PIXELHOLD"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("Pixelhold", "Pixelhol"));
  // The two trailing high bytes come out unchanged, because only ASCII letters fold.
  EXPECT_EQ(AsciiUpper("braxonville_2\xC8\xAD"), "BRAXONVILLE_2\xC8\xAD");
}

}  // namespace
}  // namespace ardenkeep

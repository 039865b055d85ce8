#include "db/utf16.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

TEST(Utf16, KoreanAndAstralTextRoundTrips) {
  for (const std::string text : {"", "PWD=pw;", "한국어암호", "a\xF0\x9F\x98\x80z"}) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text) << text;
  }
  EXPECT_EQ(Utf8ToUtf16("한"), std::u16string(1, u'\uD55C'));
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
}

TEST(Utf16, MalformedInputNeitherVanishesNorCrashes) {
  // A stray byte travels as the ISO 8859-1 character of its value.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"), (std::u16string{u'a', char16_t(0xFF)}));
  // Unpaired surrogates from the driver read as the replacement character.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'x', char16_t(0xD800)}),
            "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ardenkeep

#include "common/text_codec.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

TEST(TextCodec, KoreanTextIsTwoBytesPerSyllableInCodePage949) {
  const std::string cp = Utf8ToCp949("Full Backup 완료");
  EXPECT_EQ(cp.size(), 16u);
  EXPECT_EQ(Cp949ToUtf8(cp), "Full Backup 완료");
  EXPECT_EQ(Utf8ToCp949("화"), "\xC8\xAD");
}

TEST(TextCodec, UndecodableBytesSurviveBothWays) {
  // A lone lead byte, a byte that starts no character, and a valid syllable after them.
  const std::string raw = std::string("a\xC8") + "\xFF" + "\xC8\xAD";
  const std::string utf8 = Cp949ToUtf8(raw);
  EXPECT_NE(utf8.find("화"), std::string::npos);
  EXPECT_EQ(Utf8ToCp949(utf8), raw);
}

TEST(TextCodec, MalformedUtf8PassesThroughAndUnmappableBecomesQuestionMark) {
  EXPECT_EQ(Utf8ToCp949("x\xE9y"), "x\xE9y");
  EXPECT_EQ(Utf8ToCp949("\xF0\x9F\x98\x80"), "?");  // an emoji has no CP949 form
}

TEST(TextCodec, CanHoldIsTrueExactlyForTextsThatComeBackUnchanged) {
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {
      {"", true},
      {"plain ASCII pw!", true},
      {"비밀번호123", true},        // Korean syllables
      {"漢字", true},               // Hanja of code page 949
      {"\xEF\xBD\x9E", true},       // a full-width tilde, still in the code page
      {"caf\xC3\xA9", false},       // é has no code page 949 form: it would be stored as '?'
      {"\xF0\x9F\x98\x80", false},  // emoji
      {"x\xE9y", false},            // malformed UTF-8: stored as a raw byte, read back otherwise
      // Two of the codec's raw-byte escapes that together spell a syllable: stored as its two
      // bytes, read back as "가".
      {"\xEF\x9E\xB0\xEF\x9E\xA1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp949CanHold(c.text), c.holds) << c.text;
}

}  // namespace
}  // namespace ardenkeep

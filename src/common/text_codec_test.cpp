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

}  // namespace
}  // namespace ardenkeep

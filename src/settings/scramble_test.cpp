/*
 * Checks the scrambler against vectors worked by hand and against round trips of random bytes,
 * which keep the length and digit range. It also covers a zero cipher byte, a two-byte code page
 * 949 syllable and how one changed byte carries forward. Lenient parsing of irregular groups and
 * overlong input are tested too.
 */
#include "settings/scramble.h"

#include <gtest/gtest.h>

#include <random>

namespace ardenkeep {
namespace {

TEST(Scramble, EmptyMapsToEmpty) {
  EXPECT_EQ(Scramble("", kSettingsKey), "");
  EXPECT_EQ(Unscramble("", kSettingsKey), "");
}

TEST(Scramble, FixedVectors) {
  // Worked by hand: k = 24117 (0x5E35), high byte 0x5E; 'A' (0x41) ^ 0x5E = 0x1F = 031.
  EXPECT_EQ(Scramble("A", kSettingsKey), "031");
  // k1 = ((24117 + 31) * 40533 + 13709) mod 65536 = 24433 (0x5F71); 'B' ^ 0x5F = 0x1D = 029.
  EXPECT_EQ(Scramble("AB", kSettingsKey), "031029");
  EXPECT_EQ(Unscramble("031029", kSettingsKey), "AB");
  EXPECT_EQ(Scramble("StockHollow", kSettingsKey), "013073089173054027020097185137070");
}

TEST(Scramble, RandomRoundTripsKeepLengthAndDigitRange) {
  // The fixed seed makes the random plaintexts the same on every run.
  std::mt19937 rng(7);
  // Lengths run from 0 through 84 inclusive, covering both empty input and the full 84 bytes.
  for (int n = 0; n <= 84; ++n) {
    std::string plain(n, '\0');
    for (auto& c : plain) c = static_cast<char>(rng() & 0xFF);
    const std::string digits = Scramble(plain, kSettingsKey);
    ASSERT_EQ(digits.size(), 3u * n);
    for (size_t i = 0; i < digits.size(); i += 3) ASSERT_LE(std::stoi(digits.substr(i, 3)), 255);
    ASSERT_EQ(Unscramble(digits, kSettingsKey), plain);
  }
}

TEST(Scramble, PlainByteEqualToTheKeyHighByteGivesCipherZero) {
  // 0x5E is the high byte of 0x5E35, so the XOR leaves 0.
  EXPECT_EQ(Scramble("\x5E", kSettingsKey), "000");
  EXPECT_EQ(Unscramble("000", kSettingsKey), "\x5E");
}

TEST(Scramble, KoreanSyllableIsSixDigitsAndComesBack) {
  const std::string hwa = "\xC8\xAD";  // 화 in code page 949
  EXPECT_EQ(Scramble(hwa, kSettingsKey).size(), 6u);
  EXPECT_EQ(Unscramble(Scramble(hwa, kSettingsKey), kSettingsKey), hwa);
}

TEST(Scramble, ChangingOneByteChangesItAndEverythingAfter) {
  const std::string a = Scramble("abcd", kSettingsKey), b = Scramble("abXd", kSettingsKey);
  // The first two bytes see the same keys, so their six digits match.
  EXPECT_EQ(a.substr(0, 6), b.substr(0, 6));
  EXPECT_NE(a.substr(6, 3), b.substr(6, 3));
  // The 'd' is unchanged but is scrambled under a key advanced from a different cipher byte.
  EXPECT_NE(a.substr(9, 3), b.substr(9, 3));
}

TEST(Unscramble, IrregularGroups) {
  const auto first = [](const std::string& digits) {
    // XOR with 0x5E removes the first key's high byte and leaves the parsed group value.
    return static_cast<unsigned char>(Unscramble(digits, kSettingsKey)[0]) ^ 0x5E;
  };
  EXPECT_EQ(first("7"), 7u);      // short trailing group is a byte of its own
  EXPECT_EQ(first("999"), 231u);  // low 8 bits
  EXPECT_EQ(first("abc"), 0u);    // not a number
  EXPECT_EQ(first(" 12"), 12u);   // leading blank accepted
  EXPECT_EQ(first("-01"), 255u);  // sign accepted
  // "0311" splits into "031" and "1".
  EXPECT_EQ(Unscramble("0311", kSettingsKey).size(), 2u);
}

TEST(Scramble, OverlongInputIsProcessedInFull) {
  const std::string plain(1000, 'x');
  EXPECT_EQ(Unscramble(Scramble(plain, kSettingsKey), kSettingsKey), plain);
}

}  // namespace
}  // namespace ardenkeep

/*
 * All 256 byte values encode in lower case and decode back. Decoding takes either case and refuses
 * odd lengths, blanks, prefixes, signs and non-digits.
 */
#include "crypto/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ardenkeep {
namespace {

TEST(Hex, EveryByteRoundTripsInLowerCase) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const std::string hex = EncodeHex(bytes);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  // The offset 2 * 0x7e lands on byte 0x7e, so the slice spans 0x7f to 0x80, the point where a
  // signed char turns negative.
  EXPECT_EQ(hex.substr(2 * 0x7e, 8), "7e7f8081");
  EXPECT_EQ(hex.substr(2 * 0xfa), "fafbfcfdfeff");
  EXPECT_EQ(DecodeHex(hex), bytes);
  EXPECT_EQ(EncodeHex(std::array<uint8_t, 3>{0xab, 0x00, 0x9f}), "ab009f");
  EXPECT_EQ(EncodeHex(std::string()), "");
}

TEST(Hex, DecodesEitherCaseAndRefusesAnythingElse) {
  EXPECT_EQ(DecodeHex("00aBcD9fFF"), std::string("\x00\xab\xcd\x9f\xff", 5));
  EXPECT_EQ(DecodeHex(""), "");
  for (const char* text : {"0", "abc", "0g", "g0", " 00", "00 ", "0x00", "+1", "-1", "00\n"})
    EXPECT_EQ(DecodeHex(text), std::nullopt) << text;
}

}  // namespace
}  // namespace ardenkeep

/*
 * Turns each byte into three decimal digits and back, using a 16-bit running key. Each byte is
 * XORed with the high byte of the key. The key then advances through an affine step mod 65536 that
 * is fed the cipher byte. Unscramble parses each three-character group back into that cipher byte
 * and advances the key the same way, so both directions stay in step.
 */
#include "settings/scramble.h"

#include <cstdio>
#include <cstdlib>

namespace ardenkeep {
namespace {

constexpr uint16_t kMultiplier = 40533;
constexpr uint16_t kIncrement = 13709;

// The key advances from the cipher byte, not the plain byte. This lets Unscramble follow it from
// the digits alone.
uint16_t Advance(uint16_t k, uint8_t cipher) {
  return static_cast<uint16_t>((static_cast<uint32_t>(k + cipher) * kMultiplier + kIncrement) &
                               0xFFFF);
}

// A group as a signed decimal number (leading blanks and a sign accepted); 0 when it does not
// convert. Only the low 8 bits are used, so "999" gives 231.
uint8_t GroupByte(const std::string& group) {
  size_t i = 0;
  while (i < group.size() && (group[i] == ' ' || group[i] == '\t')) ++i;
  bool negative = false;
  if (i < group.size() && (group[i] == '+' || group[i] == '-')) negative = group[i++] == '-';
  if (i == group.size()) return 0;
  int value = 0;
  for (; i < group.size(); ++i) {
    if (group[i] < '0' || group[i] > '9') return 0;
    value = value * 10 + (group[i] - '0');
  }
  // Negative values wrap modulo 256, so "-01" gives 255.
  return static_cast<uint8_t>(negative ? -value : value);
}

}  // namespace

std::string Scramble(const std::string& plain, uint16_t key) {
  std::string out;
  out.reserve(plain.size() * 3);
  uint16_t k = key;
  for (const char ch : plain) {
    const auto cipher = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (k >> 8));
    char digits[4];
    // A value from 0 to 255 always prints as exactly three digits, so with the terminator it fits
    // in digits[4].
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(cipher));
    out.append(digits, 3);
    k = Advance(k, cipher);
  }
  return out;
}

std::string Unscramble(const std::string& digits, uint16_t key) {
  std::string out;
  out.reserve(digits.size() / 3 + 1);
  uint16_t k = key;
  // A trailing group shorter than three characters still becomes a byte of its own.
  for (size_t pos = 0; pos < digits.size(); pos += 3) {
    const uint8_t cipher = GroupByte(digits.substr(pos, 3));
    out += static_cast<char>(cipher ^ (k >> 8));
    k = Advance(k, cipher);
  }
  return out;
}

}  // namespace ardenkeep

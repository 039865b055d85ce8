#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "crypto/hex.h"

namespace ardenkeep::fakes {

// Bytes as the texts tests state them in: hexadecimal for published vectors, base64 for keys.

// The bytes of hexadecimal text ("9d61b1..."), which the test states correctly.
inline std::string FromHex(const std::string& hex) { return DecodeHex(hex).value(); }

// Standard base64 with "=" padding.
inline std::string ToBase64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    for (size_t j = 0; j < 4; ++j) text += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return text;
}

}  // namespace ardenkeep::fakes

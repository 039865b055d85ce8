/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Utf8ToUtf16 decodes with DecodeUtf8,
 * takes an undecodable byte as its own value and splits code points above U+FFFF into surrogate
 * pairs. Utf16ToUtf8 rejoins pairs and encodes each point with AppendUtf8.
 */
#include "db/utf16.h"

#include <cstdint>

#include "common/text_codec.h"

namespace ardenkeep {

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t code_point = 0;
    const size_t length = DecodeUtf8(utf8, i, code_point);
    if (length == 0) code_point = static_cast<unsigned char>(utf8[i]);
    i += length == 0 ? 1 : length;
    if (code_point < 0x10000) {
      out += static_cast<char16_t>(code_point);
    } else {
      // For example, U+1F600 minus 0x10000 is 0xF600: its top ten bits 0x3D give 0xD83D, and its
      // low ten bits 0x200 give 0xDE00.
      code_point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code_point >> 10));
      out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t code_point = utf16[i];
    const bool high = code_point >= 0xD800 && code_point < 0xDC00;
    const bool low_next = i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000;
    if (high && low_next) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (code_point >= 0xD800 && code_point < 0xE000) {
      code_point = 0xFFFD;
    }
    AppendUtf8(out, code_point);
  }
  return out;
}

}  // namespace ardenkeep

/*
 * Converts between code page 949 bytes and UTF-8 one character at a time, looking up each
 * non-ASCII character with Utf8CharToCp949 or Cp949CharToUtf8. A code page byte that forms no
 * character is carried through UTF-8 as U+F700 plus the byte, and Utf8ToCp949 turns that code
 * point back into the byte, so any byte sequence survives the round trip. Cp949CanHold builds on
 * both directions.
 */
#include "common/text_codec.h"

#include <cstdint>

#include "common/cp949_chars.h"

namespace ardenkeep {
namespace {

// Only +0x80..+0xFF occur, since ASCII bytes are never escaped.
constexpr uint32_t kRawBytePlane = 0xF700;  // U+F700 + byte keeps an undecodable byte

}  // namespace

// Sequence length follows the range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4;
// for example, U+F7C8 gives EF 9F 88.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Precondition: i < s.size(), because the lead byte is read unchecked.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // kMin is indexed by length to reject overlong forms: C0 80 decodes to 0, which is below 0x80,
  // so it returns 0.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string Utf8ToCp949(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t len = DecodeUtf8(utf8, i, cp);
    // Only the first byte of a malformed sequence is copied; decoding resumes at the next byte.
    if (len == 0) {  // malformed: keep the byte
      out += utf8[i++];
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp >= kRawBytePlane + 0x80 && cp <= kRawBytePlane + 0xFF) {
      out += static_cast<char>(cp - kRawBytePlane);
    } else {
      const std::string bytes = Utf8CharToCp949(utf8.data() + i, len);
      // A character the code page cannot hold becomes '?'.
      out += bytes.empty() ? std::string("?") : bytes;
    }
    i += len;
  }
  return out;
}

std::string Cp949ToUtf8(const std::string& cp949) {
  std::string out;
  out.reserve(cp949.size() * 3 / 2);
  for (size_t i = 0; i < cp949.size();) {
    const auto c = static_cast<unsigned char>(cp949[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A high byte with a byte after it is tried as a pair; a lone last byte or an unknown pair
    // falls through to the escape.
    if (i + 1 < cp949.size()) {
      const std::string text = Cp949CharToUtf8(cp949.data() + i, 2);
      if (!text.empty()) {
        out += text;
        i += 2;
        continue;
      }
    }
    // Only this one byte is consumed, so the byte after it gets its own try as a lead byte.
    AppendUtf8(out, kRawBytePlane + c);
    ++i;
  }
  return out;
}

// The round trip is the definition: anything the conversion replaces ('?'), keeps as a raw byte
// (malformed input, the private-use escapes) or pairs differently on the way back differs.
bool Cp949CanHold(const std::string& utf8) { return Cp949ToUtf8(Utf8ToCp949(utf8)) == utf8; }

}  // namespace ardenkeep

#include "wire.h"

#include "common/text_codec.h"

namespace ardenkeep::standin {

void ByteWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v));
  U16(static_cast<uint16_t>(v >> 16));
}

void ByteWriter::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  U32(static_cast<uint32_t>(v >> 32));
}

void ByteWriter::U16BE(uint16_t v) {
  U8(static_cast<uint8_t>(v >> 8));
  U8(static_cast<uint8_t>(v));
}

void ByteWriter::U32BE(uint32_t v) {
  U16BE(static_cast<uint16_t>(v >> 16));
  U16BE(static_cast<uint16_t>(v));
}

void ByteWriter::UsVarchar(const std::string& utf8) {
  const std::string u16 = Utf8ToUtf16Le(utf8);
  U16(static_cast<uint16_t>(u16.size() / 2));
  Raw(u16);
}

void ByteWriter::BVarchar(const std::string& utf8) {
  std::string u16 = Utf8ToUtf16Le(utf8);
  if (u16.size() > 510) u16.resize(510);
  U8(static_cast<uint8_t>(u16.size() / 2));
  Raw(u16);
}

uint16_t ReadU16(const std::string& s, size_t at) {
  if (at + 2 > s.size()) return 0;
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               (static_cast<unsigned char>(s[at + 1]) << 8));
}

uint32_t ReadU32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(ReadU16(s, at)) | (static_cast<uint32_t>(ReadU16(s, at + 2)) << 16);
}

uint16_t ReadU16BE(const std::string& s, size_t at) {
  if (at + 2 > s.size()) return 0;
  return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) |
                               static_cast<unsigned char>(s[at + 1]));
}

namespace {

// Decodes the UTF-8 character at s[i]; malformed bytes decode as U+FFFD, one byte each.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  uint32_t cp = 0;
  const size_t len = DecodeUtf8(s, i, cp);
  if (len == 0) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

}  // namespace

std::string Utf16LeToUtf8(const char* bytes, size_t byte_count) {
  std::string out;
  out.reserve(byte_count);
  const auto unit = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  const size_t n = byte_count / 2;
  for (size_t k = 0; k < n; ++k) {
    uint32_t cp = unit(k);
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 &&
        unit(k + 1) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToUtf16Le(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  const auto put = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

size_t Utf16Length(const std::string& utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size();) n += NextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace ardenkeep::standin

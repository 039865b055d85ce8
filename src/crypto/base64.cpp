#include "crypto/base64.h"

#include <cstdint>

namespace ardenkeep {
namespace {

// The value of a base64 symbol; -1 for anything else, "=" included.
int SymbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // One or two "=" may close the last group; the symbols before them carry the last bytes.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view symbols = text.substr(0, text.size() - padding);
  std::string bytes;
  bytes.reserve(symbols.size() * 3 / 4);
  uint32_t bits = 0;
  int pending = 0;  // bits in `bits` not yet written out
  for (const char c : symbols) {
    const int value = SymbolValue(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes += static_cast<char>((bits >> pending) & 0xff);
    }
  }
  return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kSymbols[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kSymbols[(group >> 18) & 63];
    text += kSymbols[(group >> 12) & 63];
    text += left > 1 ? kSymbols[(group >> 6) & 63] : '=';
    text += left > 2 ? kSymbols[group & 63] : '=';
  }
  return text;
}

}  // namespace ardenkeep

/*
 * ASCII-only text helpers: case folding and comparison that leave bytes above 0x7F alone, trimming
 * and flattening of control bytes, and a strict decimal parser. EqualsIgnoreAsciiCase and
 * AsciiUpper share the one folding rule of AsciiUpperChar.
 */
#include "common/text.h"

#include <climits>

namespace ardenkeep {
namespace {

// Subtracting 32 maps 'a'..'z' onto 'A'..'Z'; every other byte, multibyte lead and trail bytes
// included, passes unchanged.
char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // Folding never changes length, so strings of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpperChar(a[i]) != AsciiUpperChar(b[i])) return false;
  return true;
}

std::string AsciiUpper(std::string s) {
  for (char& c : s) c = AsciiUpperChar(c);
  return s;
}

std::string TrimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string OneLine(std::string text) {
  // DEL (0x7F) is flattened too, while bytes above it stay.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

bool ParseSignedInt(const std::string& text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text, blanks only, or a bare sign fails here; a trailing blank fails in the loop below.
  if (i == text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
    // The bound INT32_MAX + 1 lets "-2147483648" through and stops the sum long before int64 could
    // overflow on a long run of digits.
    if (result > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) result = -result;
  // This rejects a positive 2147483648 that the loop let through.
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

}  // namespace ardenkeep

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ardenkeep {

// Name comparisons in this service affect ASCII letters only (code page 949 bytes stay as they
// are).
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string AsciiUpper(std::string s);

// Removes leading and trailing bytes 0..32 (blanks and control characters).
std::string TrimControls(const std::string& s);

// Control characters become blanks, so the text stays on one line of a file or the journal: a
// line break inside it (an error text from a driver, say) would otherwise start a line of its
// own, where it could pose as a key or a section header, or split one journal entry in two.
std::string OneLine(std::string text);

// Signed decimal with leading blanks and a sign; false when it is not a 32-bit number.
bool ParseSignedInt(const std::string& text, int32_t& value);

}  // namespace ardenkeep

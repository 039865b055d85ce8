#pragma once

#include <string>

namespace ardenkeep::standin {

// Records and switch values are one line each: bytes below 0x20, 0x7F and the backslash are
// written as "\xHH" (uppercase hex); every other byte, 0x80 to 0xFF included, stays as it is.
std::string EscapeRecordText(const std::string& bytes);
// The reverse; a backslash not followed by "x" and two hex digits stays as it is.
std::string UnescapeRecordText(const std::string& text);

}  // namespace ardenkeep::standin

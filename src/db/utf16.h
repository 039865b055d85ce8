#pragma once

#include <string>

namespace ardenkeep {

// UTF-8 to and from the UTF-16 of the wide ODBC calls. The driver reads narrow texts in a
// character set of its own choosing before a connection exists, and the driver manager converts
// narrow calls on a connection opened wide, so the adapter speaks UTF-16 throughout.
//
// A byte that is not UTF-8 becomes the ISO 8859-1 character of that value (what a narrow call
// made of it); an unpaired surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

}  // namespace ardenkeep

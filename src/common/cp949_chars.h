#pragma once

#include <cstddef>
#include <string>

namespace ardenkeep {

// One character between code page 949 and UTF-8 by the operating system's tables; empty when it
// does not convert. The platform layer supplies them (iconv on Linux, the code-page API on
// Windows) and the build links the one for its platform; text_codec builds the lossless
// conversion of whole texts on them, so both platforms share one set of rules.
std::string Cp949CharToUtf8(const char* bytes, size_t len);
std::string Utf8CharToCp949(const char* utf8, size_t len);

}  // namespace ardenkeep

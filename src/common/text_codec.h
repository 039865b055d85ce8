#pragma once

#include <string>

namespace ardenkeep {

// Code page 949 (the Korean code page of the settings file, the log file and the wire) to and
// from the UTF-8 the program holds inside. Both directions are lossless for any input:
// - a CP949 byte that does not decode becomes U+F700 + byte (a private-use character), and
// - that private-use character turns back into the byte; a malformed UTF-8 byte passes through
//   as itself; a character CP949 cannot hold becomes '?'.
std::string Utf8ToCp949(const std::string& utf8);
std::string Cp949ToUtf8(const std::string& cp949);

}  // namespace ardenkeep

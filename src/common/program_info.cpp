#include "common/program_info.h"

#include <algorithm>
#include <cstdint>

#include "common/text_codec.h"

namespace ardenkeep {
namespace {

// The system's buffer: 16 bytes with the terminator.
constexpr size_t kComputerNameBytes = 15;

}  // namespace

std::string GetProgramVersion() { return ARDENKEEP_VERSION_TEXT; }

std::string TrimComputerName(const std::string& raw) {
  // The limit counts the bytes of code page 949, the form the reports carry (a Hangul syllable
  // takes two), and a name is cut only between characters.
  std::string name;
  size_t cp949_bytes = 0;
  for (size_t at = 0; at < raw.size();) {
    uint32_t code_point = 0;
    const size_t length = std::max<size_t>(DecodeUtf8(raw, at, code_point), 1);
    const std::string character = raw.substr(at, length);
    cp949_bytes += Utf8ToCp949(character).size();
    if (cp949_bytes > kComputerNameBytes) break;
    name += character;
    at += length;
  }
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
  return name;
}

}  // namespace ardenkeep

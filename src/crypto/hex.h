#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ardenkeep {

// Bytes as lower-case hexadecimal, two digits each: how digests are written in release
// manifests and in signed requests.
std::string EncodeHex(std::span<const uint8_t> bytes);
inline std::string EncodeHex(std::string_view bytes) {
  return EncodeHex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The bytes of hexadecimal text in either case (what sha512sum and `openssl dgst` print), or
// nothing unless it is whole pairs of digits and nothing else.
std::optional<std::string> DecodeHex(std::string_view text);

}  // namespace ardenkeep

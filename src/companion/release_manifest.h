#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/sha512.h"

namespace ardenkeep {

// What the vendor signs for a release instead of the file itself: three short lines, so the
// signature is checked over a few hundred bytes and the file, of any size, by its SHA-512.
//   name=Trv_Orlin
//   release=42
//   sha512=<the file's SHA-512, 128 hexadecimal digits>
// The release number lets the service refuse an older release that someone on the path serves
// again; the name, a signed release of another file in its place.
struct ReleaseManifest {
  std::string name;  // the file's name on the vendor's host
  uint64_t release = 0;
  Sha512::Digest sha512{};
};

// Longest manifest and signature taken from the host; anything longer is refused unread.
inline constexpr size_t kMaxManifestBytes = 1024;
inline constexpr size_t kMaxSignatureBytes = 64;

// The manifest of `text`, or nothing unless it is exactly those three lines in that order, each
// ending in LF: a name of printable ASCII without blanks, a release of 1 to 18 decimal digits
// (at least 1), and 128 hexadecimal digits.
std::optional<ReleaseManifest> ParseReleaseManifest(std::string_view text);

}  // namespace ardenkeep

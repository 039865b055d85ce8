/*
 * Parses the signed three-line manifest strictly. TakeLine consumes one "key=value\n" at a time,
 * in a fixed order, from a view it advances; each value is then checked and converted. Any
 * deviation gives nothing rather than a partial manifest.
 */
#include "companion/release_manifest.h"

#include <algorithm>

#include "crypto/hex.h"

namespace ardenkeep {
namespace {

// The value of the line `key`=... at the start of `text`, which then moves past its LF.
std::optional<std::string_view> TakeLine(std::string_view& text, std::string_view key) {
  // The character right after the key must be '=', so "sha512 =" is refused by its blank.
  if (!text.starts_with(key) || text.substr(key.size(), 1) != "=") return std::nullopt;
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  // The value excludes "key=" and the LF; a CR stays inside it, so CR LF input fails the later
  // checks.
  const std::string_view value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return value;
}

}  // namespace

std::optional<ReleaseManifest> ParseReleaseManifest(std::string_view text) {
  const auto name = TakeLine(text, "name");
  const auto release = TakeLine(text, "release");
  const auto sha512 = TakeLine(text, "sha512");
  // Text left after the third LF, such as a trailing blank line, refuses the manifest.
  if (!name || !release || !sha512 || !text.empty()) return std::nullopt;
  ReleaseManifest manifest;
  if (name->empty()) return std::nullopt;
  for (const char c : *name)
    if (c <= ' ' || c > '~') return std::nullopt;
  manifest.name = *name;
  // 18 digits stay below 2^63, so the number never overflows.
  if (release->empty() || release->size() > 18) return std::nullopt;
  for (const char c : *release) {
    if (c < '0' || c > '9') return std::nullopt;
    manifest.release = manifest.release * 10 + static_cast<uint64_t>(c - '0');
  }
  // Release 0 is refused even though its digits are valid.
  if (manifest.release == 0) return std::nullopt;
  const std::optional<std::string> digest = DecodeHex(*sha512);
  // The decoded bytes must fill the 64-byte digest exactly, so exactly 128 hexadecimal digits are
  // needed.
  if (!digest || digest->size() != manifest.sha512.size()) return std::nullopt;
  std::copy(digest->begin(), digest->end(), manifest.sha512.begin());
  return manifest;
}

}  // namespace ardenkeep

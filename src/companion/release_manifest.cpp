#include "companion/release_manifest.h"

namespace ardenkeep {
namespace {

// The value of the line `key`=... at the start of `text`, which then moves past its LF.
std::optional<std::string_view> TakeLine(std::string_view& text, std::string_view key) {
  if (!text.starts_with(key) || text.substr(key.size(), 1) != "=") return std::nullopt;
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<ReleaseManifest> ParseReleaseManifest(std::string_view text) {
  const auto name = TakeLine(text, "name");
  const auto release = TakeLine(text, "release");
  const auto sha512 = TakeLine(text, "sha512");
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
  if (manifest.release == 0 || sha512->size() != 2 * manifest.sha512.size()) return std::nullopt;
  for (size_t i = 0; i < manifest.sha512.size(); ++i) {
    const int high = HexDigit((*sha512)[2 * i]);
    const int low = HexDigit((*sha512)[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    manifest.sha512[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return manifest;
}

}  // namespace ardenkeep

/*
 * Keeps a record of the highest installed release per name in one "name=release" file. Load reads
 * the whole file through the FileSystem into a map, Highest looks one name up in it, and Record
 * reloads the file, raises one entry and rewrites it atomically. A missing file counts as an empty
 * record, while an unreadable or malformed one stops both lookups and writes. Each call reads the
 * file afresh, so nothing but the path is kept between calls.
 */
#include "companion/installed_releases.h"

#include <sstream>

namespace ardenkeep {
namespace {

// Owner may read and write, the group may read, others get nothing.
constexpr unsigned kReleasesMode = 0640;

bool ParseRelease(const std::string& text, uint64_t& release) {
  // With at most 18 digits the value stays below 2^63, so the multiply-add cannot overflow;
  // "name=" gives an empty value and is refused.
  if (text.empty() || text.size() > 18) return false;
  release = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    release = release * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::optional<std::map<std::string, uint64_t>> InstalledReleases::Load(std::string& error) {
  const FileContent content = fs_.ReadFile(path_);
  std::map<std::string, uint64_t> releases;
  // No file yet means nothing recorded, so Highest then gives 0 for every name.
  if (content.status == FileContent::Status::kMissing) return releases;
  if (content.status == FileContent::Status::kUnreadable) {
    error = path_ + " cannot be read: " + content.error;
    return std::nullopt;
  }
  std::istringstream lines(content.data);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    uint64_t release = 0;
    // Splits at the first '=': "Trv_Orlin=42" gives the name "Trv_Orlin" and 42. A blank line has
    // no '=' and so makes the whole file damaged.
    if (eq == 0 || eq == std::string::npos || !ParseRelease(line.substr(eq + 1), release)) {
      error = path_ + " is damaged (a line is not name=release)";
      return std::nullopt;
    }
    // A later line for the same name replaces an earlier one.
    releases[line.substr(0, eq)] = release;
  }
  return releases;
}

std::optional<uint64_t> InstalledReleases::Highest(const std::string& name, std::string& error) {
  const auto releases = Load(error);
  if (!releases) return std::nullopt;
  const auto it = releases->find(name);
  return it == releases->end() ? 0 : it->second;
}

bool InstalledReleases::Record(const std::string& name, uint64_t release) {
  std::string error;
  auto releases = Load(error);
  if (!releases) return false;
  // operator[] adds a new name with 0, so any release of at least 1 gets recorded, while release 0
  // of a new name returns true without writing.
  uint64_t& kept = (*releases)[name];
  // Keeps the file unchanged when the record is already as high: Record of 5 after 7 returns true.
  if (kept >= release) return true;
  kept = release;
  std::string text;
  // The map iterates in name order, so the file is always rewritten sorted, with each line ending
  // in LF.
  for (const auto& [file, number] : *releases) text += file + "=" + std::to_string(number) + "\n";
  return fs_.WriteFileAtomic(path_, text, kReleasesMode);
}

}  // namespace ardenkeep

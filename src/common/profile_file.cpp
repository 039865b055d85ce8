#include "common/profile_file.h"

#include <algorithm>
#include <string_view>

#include "common/error.h"

namespace ardenkeep {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A view, not a copy: Load trims every line of files that can hold a hundred thousand lines, and
// the allocations of copies dominated its time.
std::string_view TrimBlanksView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}
std::string TrimBlanks(const std::string& s) { return std::string(TrimBlanksView(s)); }

// "[name]" (blanks around allowed) -> name; false for any other line.
bool ParseHeader(const std::string& text, std::string& name) {
  const std::string_view t = TrimBlanksView(text);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = std::string(TrimBlanksView(t.substr(1, close - 1)));
  return true;
}

}  // namespace

std::vector<ProfileFile::Line> ProfileFile::Load() const {
  std::vector<Line> lines;
  const FileContent content = fs_.ReadFile(path_);
  if (content.status == FileContent::Status::kUnreadable)
    throw ArdenkeepError("cannot read " + kind_ + " " + path_ + ": " + content.error);
  const std::string& data = content.data;
  std::string section;
  lines.reserve(static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) + 1);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    Line line;
    line.text = data.substr(pos, end - pos);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    pos = end + 1;
    std::string header;
    if (ParseHeader(line.text, header)) {
      section = header;
    } else if (const size_t eq = line.text.find('='); eq != std::string::npos) {
      const std::string_view key = TrimBlanksView(std::string_view(line.text).substr(0, eq));
      if (!key.empty() && key[0] != ';') {
        line.is_entry = true;
        line.key = key;
      }
    }
    line.section = section;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool ProfileFile::Store(const std::vector<Line>& lines) {
  std::string data;
  size_t size = 0;
  for (const auto& line : lines) size += line.text.size() + 2;
  data.reserve(size);
  for (const auto& line : lines) {
    data += line.text;
    data += "\r\n";
  }
  return fs_.WriteFileAtomic(path_, data, mode_);
}

std::unique_ptr<FileLock> ProfileFile::LockWriters() {
  return fs_.LockFile(WriterLockPath(path_), mode_);
}

std::optional<std::string> ProfileFile::Read(const std::string& section,
                                             const std::string& key) const {
  for (const auto& line : Load()) {
    if (line.is_entry && EqualsIgnoreAsciiCase(line.section, section) &&
        EqualsIgnoreAsciiCase(line.key, key)) {
      return TrimBlanks(line.text.substr(line.text.find('=') + 1));
    }
  }
  return std::nullopt;
}

std::string ProfileFile::ReadOr(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  return Read(section, key).value_or(fallback);
}

bool ProfileFile::SectionPresent(const std::string& section) const {
  for (const auto& line : Load())
    if (line.is_entry && EqualsIgnoreAsciiCase(line.section, section)) return true;
  return false;
}

std::vector<std::string> ProfileFile::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : Entries(section)) keys.push_back(key);
  return keys;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::Entries(
    const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& line : Load()) {
    if (line.is_entry && EqualsIgnoreAsciiCase(line.section, section))
      entries.emplace_back(line.key, TrimBlanks(line.text.substr(line.text.find('=') + 1)));
  }
  return entries;
}

bool ProfileFile::Write(const std::string& section, const std::string& key,
                        const std::string& value) {
  const auto lock = LockWriters();
  if (!lock) return false;
  std::vector<Line> lines = Load();
  Line entry;
  entry.section = section;
  entry.is_entry = true;
  entry.key = key;
  entry.text = key + "=" + value;

  // Replace in place; otherwise insert after the section's last entry (or its header).
  size_t insert_at = lines.size();
  bool section_found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!EqualsIgnoreAsciiCase(lines[i].section, section)) continue;
    std::string header;
    if (lines[i].is_entry) {
      if (EqualsIgnoreAsciiCase(lines[i].key, key)) {
        lines[i].text = lines[i].key + "=" + value;
        return Store(lines);
      }
      insert_at = i + 1;
      section_found = true;
    } else if (!section_found && ParseHeader(lines[i].text, header)) {
      insert_at = i + 1;
      section_found = true;
    }
  }
  if (!section_found) {
    Line header;
    header.section = section;
    header.text = "[" + section + "]";
    lines.push_back(header);
    insert_at = lines.size();
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
  return Store(lines);
}

bool ProfileFile::Delete(const std::string& section, const std::string& key) {
  return DeleteKeysWhere(section,
                         [&](const std::string& k) { return EqualsIgnoreAsciiCase(k, key); });
}

}  // namespace ardenkeep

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

// "[name]" (blanks around allowed) -> name; false for any other line.
bool ParseHeader(std::string_view text, std::string& name) {
  const std::string_view t = TrimBlanksView(text);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = std::string(TrimBlanksView(t.substr(1, close - 1)));
  return true;
}

// Large enough that a read costs few calls, small enough to stay a fixed, small share of memory.
constexpr size_t kReadPiece = 64 * 1024;

}  // namespace

void ProfileFile::ForEachLine(const std::function<bool(const LineView&)>& visit) const {
  OpenedFile opened = fs_.OpenFile(path_);
  const auto unreadable = [&](const std::string& reason) {
    return ArdenkeepError("cannot read " + kind_ + " " + path_ + ": " + reason);
  };
  if (opened.status == FileContent::Status::kUnreadable) throw unreadable(opened.error);
  if (!opened.reader) return;
  std::string buffer, piece, error, section, header;
  size_t pos = 0;  // first byte of buffer not yet visited
  for (bool at_end = false; !at_end;) {
    if (!opened.reader->Read(kReadPiece, piece, error)) throw unreadable(error);
    at_end = piece.empty();
    buffer.erase(0, pos);
    pos = 0;
    buffer += piece;
    while (pos < buffer.size()) {
      size_t end = buffer.find('\n', pos);
      // A line is visited once its end is in the buffer; the file's last line may have none.
      if (end == std::string::npos && !at_end) break;
      const bool has_newline = end != std::string::npos;
      if (!has_newline) end = buffer.size();
      LineView line;
      line.text = std::string_view(buffer).substr(pos, end - pos);
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.remove_suffix(1);
        line.crlf = has_newline;
      }
      pos = end + 1;
      if (ParseHeader(line.text, header)) {
        section = header;
        line.is_header = true;
      } else if (const size_t eq = line.text.find('='); eq != std::string_view::npos) {
        line.key = TrimBlanksView(line.text.substr(0, eq));
        line.value = TrimBlanksView(line.text.substr(eq + 1));
        line.is_entry = !line.key.empty() && line.key[0] != ';';
      }
      line.section = section;
      if (!visit(line)) return;
    }
  }
}

std::vector<ProfileFile::Line> ProfileFile::Load() const {
  std::vector<Line> lines;
  ForEachLine([&](const LineView& view) {
    lines.push_back(Line{std::string(view.text), std::string(view.section), view.is_entry,
                         std::string(view.key)});
    return true;
  });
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
  return fs_.LockFile(WriterLockPath(path_), kLockFileMode);
}

std::optional<std::string> ProfileFile::Read(const std::string& section,
                                             const std::string& key) const {
  // The first entry wins, so the read stops there: the rest of the file is never read.
  std::optional<std::string> value;
  ForEachLine([&](const LineView& line) {
    if (line.is_entry && EqualsIgnoreAsciiCase(line.section, section) &&
        EqualsIgnoreAsciiCase(line.key, key))
      value = std::string(line.value);
    return !value;
  });
  return value;
}

std::string ProfileFile::ReadOr(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  return Read(section, key).value_or(fallback);
}

bool ProfileFile::SectionPresent(const std::string& section) const {
  bool present = false;
  ForEachLine([&](const LineView& line) {
    present = line.is_entry && EqualsIgnoreAsciiCase(line.section, section);
    return !present;
  });
  return present;
}

std::vector<std::string> ProfileFile::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : Entries(section)) keys.push_back(key);
  return keys;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::Entries(
    const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  ForEachLine([&](const LineView& line) {
    if (line.is_entry && EqualsIgnoreAsciiCase(line.section, section))
      entries.emplace_back(std::string(line.key), std::string(line.value));
    return true;
  });
  return entries;
}

bool ProfileFile::Write(const std::string& section, const std::string& key,
                        const std::string& value) {
  return WriteEntries(section, {{key, value}});
}

bool ProfileFile::WriteEntries(const std::string& section,
                               const std::vector<std::pair<std::string, std::string>>& entries) {
  const auto lock = LockWriters();
  if (!lock) return false;
  std::vector<Line> lines = Load();
  for (const auto& [key, value] : entries) PutEntry(lines, section, key, value);
  return Store(lines);
}

void ProfileFile::PutEntry(std::vector<Line>& lines, const std::string& section,
                           const std::string& key, const std::string& value) {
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
        return;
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
}

bool ProfileFile::Delete(const std::string& section, const std::string& key) {
  return DeleteKeysWhere(section,
                         [&](const std::string& k) { return EqualsIgnoreAsciiCase(k, key); });
}

bool ProfileFile::WriteAfterDeletingKeysWhere(const std::string& drop_section,
                                              const std::function<bool(std::string_view key)>& drop,
                                              const std::string& section, const std::string& key,
                                              const std::string& value) {
  const auto lock = LockWriters();
  if (!lock) return false;
  const auto replacement = fs_.BeginReplace(path_, mode_);
  if (!replacement) return false;
  // Write puts the key in place of its first entry, else after the last entry of its section,
  // else after the section's first header, else in a new section at the end. The lines after
  // the latest such place are held back until a later place or the end of the file shows
  // that the key goes before them.
  std::string out, held;
  bool replaced = false, have_place = false, written = true;
  ForEachLine([&](const LineView& line) {
    if (line.is_entry && EqualsIgnoreAsciiCase(line.section, drop_section) && drop(line.key))
      return true;
    std::string text(line.text);
    bool place = false;
    if (!replaced && EqualsIgnoreAsciiCase(line.section, section)) {
      if (line.is_entry && EqualsIgnoreAsciiCase(line.key, key)) {
        text = std::string(line.key) + "=" + value;
        replaced = place = true;
      } else {
        place = line.is_entry || (line.is_header && !have_place);
      }
    }
    if (place) {
      out += held;
      held.clear();
      have_place = true;
    }
    std::string& to = have_place && !replaced && !place ? held : out;
    to += text;
    to += "\r\n";
    if (out.size() >= kReadPiece) {
      written = replacement->Write(out);
      out.clear();
    }
    return written;
  });
  if (!replaced) {
    if (!have_place) out += "[" + section + "]\r\n";
    out += key + "=" + value + "\r\n" + held;
  }
  return written && replacement->Write(out) && replacement->Commit();
}

}  // namespace ardenkeep

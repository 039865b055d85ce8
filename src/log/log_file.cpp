/*
 * Reads and rewrites go through a ProfileFile opened with mode 0640, while Append bypasses it and
 * adds one CRLF line at a byte offset. Scan walks every line once to build a Shape, and Append
 * keeps that Shape in step so a writer can append again without rescanning. Texts are stored in
 * code page 949 and turned back into UTF-8 on read.
 */
#include "log/log_file.h"

#include <utility>

#include "common/text.h"
#include "common/text_codec.h"

namespace ardenkeep {

LogFile::LogFile(FileSystem& fs, const std::string& home) : fs_(fs), path_(home + kFileName) {}

ProfileFile LogFile::Profile() const { return ProfileFile(fs_, path_, kMode, "log file"); }

std::string LogFile::Key(const LocalTime& at) { return FormatLogKey(at); }

std::string LogFile::Value(const std::string& text) { return Utf8ToCp949(OneLine(text)); }

std::vector<LogFile::Line> LogFile::LastLines(size_t count) const {
  const auto entries = Profile().Entries(kSection);
  // Clamped so a count above the section's size yields every line instead of underflowing the
  // unsigned subtraction: with 2 entries and a count of 10, first is 0.
  const size_t first = entries.size() > count ? entries.size() - count : 0;
  std::vector<Line> lines;
  for (size_t i = first; i < entries.size(); ++i)
    lines.push_back({entries[i].first, Cp949ToUtf8(entries[i].second)});
  return lines;
}

size_t LogFile::LineCount() const { return Profile().Keys(kSection).size(); }

LogFile::Shape LogFile::Scan() const {
  Shape shape;
  bool all_crlf = true, last_is_log_entry = false;
  bool clear_date_found = false;
  Profile().ForEachLine([&](const ProfileFile::LineView& line) {
    all_crlf = all_crlf && line.crlf;
    // Every line is counted with a two-byte CRLF end; when any line lacks one, all_crlf turns
    // false and the shape is not appendable.
    shape.size += line.text.size() + 2;
    // The first entry wins, as ProfileFile::Read finds it.
    if (!clear_date_found && line.is_entry && EqualsIgnoreAsciiCase(line.section, kClearSection) &&
        EqualsIgnoreAsciiCase(line.key, kClearDateKey)) {
      shape.clear_date = line.value;
      clear_date_found = true;
    }
    // Reassigned on every line, section headers included, so after the loop it tells only whether
    // the very last line is a log entry.
    last_is_log_entry = line.is_entry && EqualsIgnoreAsciiCase(line.section, kSection);
    // Keys compare as text, which follows time order because of their fixed-width date format.
    if (last_is_log_entry && line.key > shape.max_key) shape.max_key = line.key;
    return true;
  });
  shape.appendable = all_crlf && last_is_log_entry;
  return shape;
}

std::unique_ptr<FileLock> LogFile::LockWriters() {
  return fs_.LockFile(WriterLockPath(path_), kLockFileMode);
}

AppendResult LogFile::Append(const std::string& key, const std::string& value, Shape& shape) {
  const std::string line = key + "=" + value + "\r\n";
  // The expected size goes with the line; on kChanged FileSink drops its shape and scans again.
  const AppendResult result = fs_.AppendFile(path_, line, shape.size);
  if (result == AppendResult::kAppended) {
    shape.size += line.size();
    // The new key becomes the maximum only because the caller must pass one greater than max_key.
    shape.max_key = key;
  }
  return result;
}

bool LogFile::Write(const std::string& key, const std::string& value) {
  return Profile().Write(kSection, key, value);
}

bool LogFile::Trim(const std::string& cutoff, const std::string& today) {
  // Keys start with their date, so comparing the first 10 characters as text orders them by
  // day; a key that starts with a letter sorts after every date and stays.
  const auto old_line = [&](std::string_view key) { return key.compare(0, 10, cutoff) < 0; };
  return Profile().WriteAfterDeletingKeysWhere(kSection, old_line, kClearSection, kClearDateKey,
                                               today);
}

ArdenkeepError LogFile::Unwritable() const {
  const std::string refused = RefusedEntry(fs_, path_);
  return ArdenkeepError("Cannot write the log file " + path_ +
                        (refused.empty() ? "" : ": " + refused));
}

bool LogFile::Flush() { return fs_.FlushFile(path_); }

bool LogFile::Exists() const { return fs_.FileExists(path_); }

bool LogFile::Remove() { return fs_.RemoveFile(path_); }

}  // namespace ardenkeep

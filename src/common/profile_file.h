#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/text.h"

namespace ardenkeep {

// A sectioned key=value file with the semantics of the Windows profile-string functions that the
// settings file and the log file were designed around. Sections and keys are found ignoring ASCII
// case; a section counts as present only while it holds an entry; values are bytes and are never
// re-encoded. Every call opens the file afresh (nothing is cached) and a read stops at what it
// looks for, reading the file piece by piece; every change rewrites it
// atomically, so a crash never leaves a torn file. A missing file reads as empty; a file that
// exists and cannot be read raises ArdenkeepError from every call, reads and changes alike, so
// it is never replaced by a rewrite of what little could be read. Each change holds the file's
// writer lock (WriterLockPath) from its read to its rewrite, so changes of several processes
// never undo each other.
class ProfileFile {
 public:
  // `mode`: permission bits of a new file; `kind` names the file in errors:
  // "cannot read <kind> <path>: <reason>".
  ProfileFile(FileSystem& fs, std::string path, unsigned mode = 0644, std::string kind = "file")
      : fs_(fs), path_(std::move(path)), mode_(mode), kind_(std::move(kind)) {}

  const std::string& path() const { return path_; }
  // After a change that failed: what was planted in the way, if anything (RefusedEntry).
  std::string Refusal() const { return RefusedEntry(fs_, path_); }

  // One line as the file holds it, valid during the visit only.
  struct LineView {
    std::string_view text;     // without the line end
    std::string_view section;  // section the line belongs to ("" before the first header)
    bool is_header = false;
    bool is_entry = false;
    std::string_view key;    // entries only: trimmed key
    std::string_view value;  // entries only: trimmed value, as Read gives it
    bool crlf = false;       // ended by "\r\n", the line end every rewrite gives each line
  };
  // Calls `visit` with each line in file order, reading the file piece by piece, until `visit`
  // returns false. Raises ArdenkeepError like every read.
  void ForEachLine(const std::function<bool(const LineView&)>& visit) const;

  // The value, or nullopt when the key is absent.
  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  std::string ReadOr(const std::string& section, const std::string& key,
                     const std::string& fallback) const;
  bool SectionPresent(const std::string& section) const;
  // Key names of the section, in file order.
  std::vector<std::string> Keys(const std::string& section) const;
  // Entries of the section, in file order.
  std::vector<std::pair<std::string, std::string>> Entries(const std::string& section) const;

  // Replaces the value in place, or appends the key at the end of its section, creating the
  // section (at the end of the file) and the file when missing. False when the file cannot be
  // written (or its writer lock cannot be taken).
  bool Write(const std::string& section, const std::string& key, const std::string& value);
  // Writes each entry in turn, as Write would, in one rewrite: a reader sees all of them or
  // none.
  bool WriteEntries(const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& entries);
  // Removes the key; true when the file afterwards does not hold it.
  bool Delete(const std::string& section, const std::string& key);
  // Removes, in one rewrite, every key of the section for which `drop` is true. Used where a
  // key-by-key delete would rewrite a large file once per key.
  template <typename Pred>
  bool DeleteKeysWhere(const std::string& section, Pred drop);
  // DeleteKeysWhere(drop_section, drop) and then Write(section, key, value), with the same
  // result, in one rewrite that streams the file from its one read to its replacement. Memory
  // holds a piece of the file, plus the lines that follow the place where the new key goes
  // (none when the key is replaced in place or goes at the end of the file).
  bool WriteAfterDeletingKeysWhere(const std::string& drop_section,
                                   const std::function<bool(std::string_view key)>& drop,
                                   const std::string& section, const std::string& key,
                                   const std::string& value);

 private:
  struct Line {
    std::string text;     // as in the file, without the line end
    std::string section;  // section the line belongs to ("" before the first header)
    bool is_entry = false;
    std::string key;  // entries only: trimmed key
  };
  std::vector<Line> Load() const;
  bool Store(const std::vector<Line>& lines);
  // Write's change, made to `lines` in memory.
  static void PutEntry(std::vector<Line>& lines, const std::string& section, const std::string& key,
                       const std::string& value);
  std::unique_ptr<FileLock> LockWriters();

  FileSystem& fs_;
  std::string path_;
  unsigned mode_;
  std::string kind_;
};

template <typename Pred>
bool ProfileFile::DeleteKeysWhere(const std::string& section, Pred drop) {
  const auto lock = LockWriters();
  if (!lock) return false;
  std::vector<Line> lines = Load();
  std::vector<Line> kept;
  kept.reserve(lines.size());
  bool changed = false;
  for (auto& line : lines) {
    if (line.is_entry && EqualsIgnoreAsciiCase(line.section, section) && drop(line.key)) {
      changed = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  return !changed || Store(kept);
}

}  // namespace ardenkeep

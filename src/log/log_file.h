#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/profile_file.h"

namespace ardenkeep {

// The log file "Ardenkeep.Log" in the home folder: a profile file in code page 949 whose section
// "Ardenkeep Log" holds one entry per line, keyed by the local time to the millisecond
// ("yyyy-mm-dd hh:nn:ss zzz", which sorts as text in time order), and whose section "LogClear"
// holds the day of the last trim under "Date". The event log writes it; `status` and `plan` read
// it here too, so the three cannot come to disagree on its shape.
class LogFile {
 public:
  static constexpr const char* kFileName = "Ardenkeep.Log";
  static constexpr const char* kSection = "Ardenkeep Log";
  static constexpr const char* kClearSection = "LogClear";
  static constexpr const char* kClearDateKey = "Date";

  // The log file of the home folder `home` (ends in a separator).
  LogFile(FileSystem& fs, const std::string& home);

  const std::string& Path() const { return path_; }

  // The key of a line written at `at`.
  static std::string Key(const LocalTime& at);
  // A text as the file holds it: on one line, in code page 949.
  static std::string Value(const std::string& text);

  struct Line {
    std::string key;
    std::string text;  // UTF-8
  };
  // The last `count` lines of the log section, in the file's order. A missing file has none.
  // Raises ArdenkeepError when the file cannot be read.
  std::vector<Line> LastLines(size_t count) const;
  // The lines of the log section. Raises ArdenkeepError when the file cannot be read.
  size_t LineCount() const;

  // What a writer needs to know to append rather than rewrite. It holds while the file has
  // `size` bytes, since every other change of the file makes it shorter or longer.
  struct Shape {
    uint64_t size = 0;
    std::string clear_date;  // the first [LogClear] Date, "" without one
    // Every line ends with "\r\n", as a rewrite leaves them, and the last is an entry of the
    // log section: a line appended there is where a rewrite would put it.
    bool appendable = false;
    std::string max_key;  // the greatest key of the log section
  };
  // Raises ArdenkeepError when the file cannot be read.
  Shape Scan() const;

  // The lock that serialises the writers of the file; null when it cannot be taken.
  std::unique_ptr<FileLock> LockWriters();
  // Appends the line `key`=`value` (a Value) to a file of `shape`, which must be appendable and
  // `key` greater than its max_key; on success `shape` follows the file. Call under LockWriters.
  AppendResult Append(const std::string& key, const std::string& value, Shape& shape);
  // Writes the line by a rewrite of the whole file, which replaces a line of the same key.
  bool Write(const std::string& key, const std::string& value);
  // In one rewrite, deletes the lines dated before the day `cutoff` ("yyyy-mm-dd") and records
  // `today` as the day of the last trim.
  bool Trim(const std::string& cutoff, const std::string& today);
  // The error of a write that failed, naming what was planted in the way if anything was.
  ArdenkeepError Unwritable() const;
  // False when the lines written could not be flushed to the disk.
  bool Flush();
  bool Exists() const;
  bool Remove();

 private:
  static constexpr unsigned kMode = 0640;

  ProfileFile Profile() const;

  FileSystem& fs_;
  std::string path_;
};

}  // namespace ardenkeep

#include "log/file_sink.h"

#include "log/dates.h"

namespace ardenkeep {
namespace {

constexpr int kFileLineDays = 14;
constexpr int kFileDeletionDays = 30;
constexpr int kSameBurstWindowMs = 1000;

}  // namespace

FileSink::FileSink(const std::string& home, FileSystem& fs, Clock& clock, SettingsFile& settings)
    : home_(home), fs_(fs), clock_(clock), settings_(settings) {}

bool FileSink::Record(const Event& event) {
  const LocalTime at = NextKeyTime();
  const std::string key = LogFile::Key(at);
  const std::string value = LogFile::Value(event.text);
  if (!AppendLine(key, value)) {
    known_file_.reset();
    if (!File().Write(key, value)) throw File().Unwritable();
  }
  last_key_time_ = at;
  return true;
}

// True when the line was appended; false when it has to go through a rewrite, the file then
// being as it was (a failed append undoes itself).
bool FileSink::AppendLine(const std::string& key, const std::string& value) {
  LogFile file = File();
  const auto lock = file.LockWriters();
  if (!lock) return false;
  // A file someone else changed since this process last saw it is read once more. A key not
  // greater than every key of the file may be one of them, after the clock was set back: a
  // rewrite then replaces that line, as it always has, where an append would add a second one.
  for (int pass = 0; pass < 2; ++pass) {
    if (!known_file_) known_file_ = file.Scan();
    if (!known_file_->appendable || key <= known_file_->max_key) return false;
    switch (file.Append(key, value, *known_file_)) {
      case AppendResult::kAppended:
        unflushed_ = true;
        return true;
      case AppendResult::kChanged:
        known_file_.reset();
        break;
      case AppendResult::kFailed:
        return false;
    }
  }
  return false;
}

LocalTime FileSink::NextKeyTime() {
  const LocalTime now = clock_.LocalNow();
  if (!last_key_time_) return now;
  // Events written in one burst (a failed connect, the start, the next failed connect) can fall
  // in one millisecond; the same key would replace the earlier line and lose that event. Such
  // a line takes the millisecond after the last one written instead. A clock set back by more
  // than the window is believed: the keys then follow the new time.
  const std::string key = LogFile::Key(now);
  const std::string last = LogFile::Key(*last_key_time_);
  const std::string window_start =
      LogFile::Key(AddMilliseconds(*last_key_time_, -kSameBurstWindowMs));
  if (key <= last && key >= window_start) return AddMilliseconds(*last_key_time_, 1);
  return now;
}

void FileSink::Trim(const std::string& today) {
  // Only today's date stops the trim: a later one (left by a clock that once ran ahead, or by a
  // run with a pretended date) counts as no date, or no line would go until that day came.
  if (RecordedTrimDay() == today) return;
  LogFile file = File();
  known_file_.reset();
  if (!file.Trim(ShiftDate(today, -kFileLineDays), today)) throw file.Unwritable();
}

// The trim day is looked up on every tick, and a [LogClear] section that follows the log section
// is found only at the end of the file. A file of the size this process last saw is the file it
// saw, its own appends included (they add log lines only), so the day found then still holds.
std::string FileSink::RecordedTrimDay() {
  const LogFile file = File();
  if (!known_file_ || fs_.FileSize(file.Path()) != known_file_->size) known_file_ = file.Scan();
  return known_file_->clear_date;
}

bool FileSink::Flush() {
  if (!unflushed_) return true;
  unflushed_ = false;
  return File().Flush();
}

bool FileSink::PurgeMonthly() {
  const std::string stored =
      settings_.Read(SettingsFile::kArdenkeep, kPurgeDaySetting).value_or("");
  const std::string today = FormatDate(clock_.LocalNow());
  // With no day recorded yet (a new install) nothing is deleted and the month counts from
  // today: the file then holds the lines that say why the service runs in file mode, its start
  // and the failed connect.
  LogFile file = File();
  if (!file.Exists()) return true;
  if (!stored.empty()) {
    if (!(stored < ShiftDate(today, -kFileDeletionDays))) return true;
    // A file that cannot be deleted is not worth an event: the day is recorded all the same and
    // the file goes 30 days later.
    file.Remove();
  }
  return settings_.Write(SettingsFile::kArdenkeep, kPurgeDaySetting, today);
}

}  // namespace ardenkeep

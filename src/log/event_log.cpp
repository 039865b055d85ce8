#include "log/event_log.h"

#include <utility>

#include "common/error.h"
#include "log/dates.h"

namespace ardenkeep {
namespace {

constexpr const char* kEventTag = "Ardenkeep";
constexpr const char* kFilePrefix = "Ardenkeep : ";
constexpr int kFileLineDays = 14;
constexpr int kFileDeletionDays = 30;
constexpr int kSameBurstWindowMs = 1000;

std::string WithDetail(const std::string& text, const std::string& detail) {
  return detail.empty() ? text : text + " (" + detail + ")";
}

}  // namespace

EventLog::EventLog(ProcessValues& values, Bookkeeping& bookkeeping, FileSystem& fs, Clock& clock,
                   SettingsFile& settings, std::ostream* echo, std::string failure_mark)
    : values_(values),
      bookkeeping_(bookkeeping),
      fs_(fs),
      clock_(clock),
      settings_(settings),
      echo_(echo),
      failure_mark_(std::move(failure_mark)) {}

EventLog::~EventLog() { FlushFileLog(); }

void EventLog::Echo(const std::string& source, const std::string& text, const std::string& mark) {
  if (echo_ == nullptr) return;
  std::string line = mark + "ardenkeep: ";
  if (!source.empty()) line += "[" + source + "] ";
  line += text;
  *echo_ << OneLine(line) << std::endl;
}

void EventLog::LogEvent(const std::string& source, const std::string& text) {
  Echo(source, text);
  RecordEvent(source, text);
}

void EventLog::LogEventWithDetail(const std::string& source, const std::string& text,
                                  const std::string& detail) {
  Echo(source, WithDetail(text, detail));
  RecordEvent(source, text);
}

void EventLog::LogFailureWithDetail(const std::string& source, const std::string& text,
                                    const std::string& detail) {
  Echo(source, WithDetail(text, detail), failure_mark_);
  RecordEvent(source, text);
}

void EventLog::JournalLine(const std::string& text) { Echo("", text); }

void EventLog::RecordEvent(const std::string& source, const std::string& text) {
  if (values_.LogSinkMode != kLogToFileOnly) {
    if (text == values_.LastFileLogLine) return;
    // A failed connect inside the insert logs "Database 접속실패!!!" through this object after
    // switching LogSinkMode to kLogToFileOnly, so that nested call goes to the file and cannot
    // recurse.
    if (bookkeeping_.InsertEventRow(kEventTag, source, text)) {
      values_.LastFileLogLine = text;
      return;
    }
  }
  WriteFileLine(kFilePrefix + text);
}

void EventLog::WriteFileLog(const std::string& text) {
  Echo("", text);
  WriteFileLine(text);
}

void EventLog::WriteFileLine(const std::string& text) {
  if (text == values_.LastFileLogLine) return;
  const LocalTime at = NextKeyTime();
  const std::string key = LogFile::Key(at);
  const std::string value = LogFile::Value(text);
  if (!AppendFileLine(key, value)) {
    known_file_.reset();
    if (!File().Write(key, value)) throw File().Unwritable();
  }
  values_.LastFileLogLine = text;
  last_key_time_ = at;
}

// True when the line was appended; false when it has to go through a rewrite, the file then
// being as it was (a failed append undoes itself).
bool EventLog::AppendFileLine(const std::string& key, const std::string& value) {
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

LocalTime EventLog::NextKeyTime() {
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

void EventLog::TrimFileLog(const std::string& today) {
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
std::string EventLog::RecordedTrimDay() {
  if (!known_file_ || fs_.FileSize(LogFilePath()) != known_file_->size) known_file_ = File().Scan();
  return known_file_->clear_date;
}

void EventLog::FlushFileLog() {
  if (!unflushed_) return;
  unflushed_ = false;
  if (!File().Flush() && echo_ != nullptr)
    *echo_ << "ardenkeep: the log file could not be flushed to disk: " << LogFilePath()
           << std::endl;
}

void EventLog::PurgeProgramLog() {
  try {
    if (values_.LogSinkMode != kLogToFileOnly) {
      bookkeeping_.PurgeEventRows();
      return;
    }
    DeleteLogFileMonthly();
  } catch (...) {
    // The purge runs at the start of every tick and must never cost the tick its later
    // stages; an error here (the "Log Clear Error" line not written, say) is dropped.
  }
}

void EventLog::DeleteLogFileMonthly() {
  const std::string stored =
      settings_.Read(SettingsFile::kArdenkeep, kPurgeDaySetting).value_or("");
  const std::string today = FormatDate(clock_.LocalNow());
  // With no day recorded yet (a new install) nothing is deleted and the month counts from
  // today: the file then holds the lines that say why the service runs in file mode, its start
  // and the failed connect.
  LogFile file = File();
  if (!file.Exists()) return;
  if (!stored.empty()) {
    if (!(stored < ShiftDate(today, -kFileDeletionDays))) return;
    // A file that cannot be deleted is not worth an event: the day is recorded all the same and
    // the file goes 30 days later.
    file.Remove();
  }
  if (!settings_.Write(SettingsFile::kArdenkeep, kPurgeDaySetting, today))
    LogEvent("", "Log Clear Error");
}

}  // namespace ardenkeep

#include "log/event_log.h"

#include <utility>

#include "common/error.h"
#include "common/text.h"
#include "common/text_codec.h"
#include "log/dates.h"

namespace ardenkeep {
namespace {

constexpr const char* kEventTag = "Ardenkeep";
constexpr const char* kFilePrefix = "Ardenkeep : ";
constexpr int kFileLineDays = 14;
constexpr int kFileDeletionDays = 30;
constexpr int kSameBurstWindowMs = 1000;

// Control characters become blanks: a line break inside an event (an error text from a driver,
// say) would otherwise start a line of its own in the profile file, where it could pose as a
// key or a section header, and would split the echo into two journal entries.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  return text;
}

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
      failure_mark_(std::move(failure_mark)) {
  // The connection the rows go through reports its own failed connects and statements here.
  bookkeeping_.Sql().SetEventLogger(this);
}

EventLog::~EventLog() {
  FlushFileLog();
  bookkeeping_.Sql().SetEventLogger(nullptr);
}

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
  const std::string key = FormatLogKey(at);
  const std::string value = Utf8ToCp949(OneLine(text));
  if (!AppendFileLine(key, value)) {
    known_file_.reset();
    if (!LogFile().Write(kLogSection, key, value)) throw LogFileUnwritable();
  }
  values_.LastFileLogLine = text;
  last_key_time_ = at;
}

EventLog::KnownLogFile EventLog::ScanLogFile() const {
  KnownLogFile known;
  bool all_crlf = true, last_is_log_entry = false;
  bool clear_date_found = false;
  LogFile().ForEachLine([&](const ProfileFile::LineView& line) {
    all_crlf = all_crlf && line.crlf;
    known.size += line.text.size() + 2;
    // The first entry wins, as ProfileFile::Read finds it.
    if (!clear_date_found && line.is_entry && EqualsIgnoreAsciiCase(line.section, kClearSection) &&
        EqualsIgnoreAsciiCase(line.key, kClearDateKey)) {
      known.clear_date = line.value;
      clear_date_found = true;
    }
    last_is_log_entry = line.is_entry && EqualsIgnoreAsciiCase(line.section, kLogSection);
    if (last_is_log_entry && line.key > known.max_key) known.max_key = line.key;
    return true;
  });
  known.appendable = all_crlf && last_is_log_entry;
  return known;
}

// True when the line was appended; false when it has to go through a rewrite, the file then
// being as it was (a failed append undoes itself).
bool EventLog::AppendFileLine(const std::string& key, const std::string& value) {
  const std::string path = LogFilePath();
  const auto lock = fs_.LockFile(WriterLockPath(path), kLockFileMode);
  if (!lock) return false;
  const std::string line = key + "=" + value + "\r\n";
  // A file someone else changed since this process last saw it is read once more. A key not
  // greater than every key of the file may be one of them, after the clock was set back: a
  // rewrite then replaces that line, as it always has, where an append would add a second one.
  for (int pass = 0; pass < 2; ++pass) {
    if (!known_file_) known_file_ = ScanLogFile();
    if (!known_file_->appendable || key <= known_file_->max_key) return false;
    switch (fs_.AppendFile(path, line, known_file_->size)) {
      case AppendResult::kAppended:
        known_file_->size += line.size();
        known_file_->max_key = key;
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
  const std::string key = FormatLogKey(now);
  const std::string last = FormatLogKey(*last_key_time_);
  const std::string window_start =
      FormatLogKey(AddMilliseconds(*last_key_time_, -kSameBurstWindowMs));
  if (key <= last && key >= window_start) return AddMilliseconds(*last_key_time_, 1);
  return now;
}

void EventLog::TrimFileLog(const std::string& today) {
  // Only today's date stops the trim: a later one (left by a clock that once ran ahead, or by a
  // run with a pretended date) counts as no date, or no line would go until that day came.
  if (RecordedTrimDay() == today) return;
  ProfileFile file = LogFile();
  const std::string cutoff = ShiftDate(today, -kFileLineDays);
  known_file_.reset();
  // Keys start with their date, so comparing the first 10 characters as text orders them by
  // day; a key that starts with a letter sorts after every date and stays.
  const auto old_line = [&](std::string_view key) { return key.compare(0, 10, cutoff) < 0; };
  if (!file.WriteAfterDeletingKeysWhere(kLogSection, old_line, kClearSection, kClearDateKey, today))
    throw LogFileUnwritable();
}

ArdenkeepError EventLog::LogFileUnwritable() const {
  const std::string refused = RefusedEntry(fs_, LogFilePath());
  return ArdenkeepError("Cannot write the log file " + LogFilePath() +
                        (refused.empty() ? "" : ": " + refused));
}

// The trim day is looked up on every tick, and a [LogClear] section that follows the log section
// is found only at the end of the file. A file of the size this process last saw is the file it
// saw, its own appends included (they add log lines only), so the day found then still holds.
std::string EventLog::RecordedTrimDay() {
  if (!known_file_ || fs_.FileSize(LogFilePath()) != known_file_->size) known_file_ = ScanLogFile();
  return known_file_->clear_date;
}

void EventLog::FlushFileLog() {
  if (!unflushed_) return;
  unflushed_ = false;
  if (!fs_.FlushFile(LogFilePath()) && echo_ != nullptr)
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
  if (!fs_.FileExists(LogFilePath())) return;
  if (!stored.empty()) {
    if (!(stored < ShiftDate(today, -kFileDeletionDays))) return;
    // A file that cannot be deleted is not worth an event: the day is recorded all the same and
    // the file goes 30 days later.
    fs_.RemoveFile(LogFilePath());
  }
  if (!settings_.Write(SettingsFile::kArdenkeep, kPurgeDaySetting, today))
    LogEvent("", "Log Clear Error");
}

}  // namespace ardenkeep

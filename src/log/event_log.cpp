#include "log/event_log.h"

#include "common/error.h"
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

}  // namespace

EventLog::EventLog(ProcessValues& values, Bookkeeping& bookkeeping, FileSystem& fs, Clock& clock,
                   SettingsFile& settings, std::ostream* echo)
    : values_(values),
      bookkeeping_(bookkeeping),
      fs_(fs),
      clock_(clock),
      settings_(settings),
      echo_(echo) {}

void EventLog::Echo(const std::string& source, const std::string& text) {
  if (echo_ == nullptr) return;
  std::string line = "ardenkeep: ";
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
  Echo(source, detail.empty() ? text : text + " (" + detail + ")");
  RecordEvent(source, text);
}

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
  if (!LogFile().Write(kLogSection, FormatLogKey(at), Utf8ToCp949(OneLine(text))))
    throw ArdenkeepError("Cannot write the log file " + LogFilePath());
  values_.LastFileLogLine = text;
  last_key_time_ = at;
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
  ProfileFile file = LogFile();
  // Only today's date stops the trim: a later one (left by a clock that once ran ahead, or by a
  // run with a pretended date) counts as no date, or no line would go until that day came.
  if (file.ReadOr(kClearSection, kClearDateKey, "") == today) return;
  const std::string cutoff = ShiftDate(today, -kFileLineDays);
  // Keys start with their date, so comparing the first 10 characters as text orders them by
  // day; a key that starts with a letter sorts after every date and stays.
  const bool trimmed = file.DeleteKeysWhere(
      kLogSection, [&](const std::string& key) { return key.compare(0, 10, cutoff) < 0; });
  if (!trimmed || !file.Write(kClearSection, kClearDateKey, today))
    throw ArdenkeepError("Cannot write the log file " + LogFilePath());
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
  if (!(stored < ShiftDate(today, -kFileDeletionDays)) || !fs_.FileExists(LogFilePath())) return;
  // A file that cannot be deleted is not worth an event: the day is recorded all the same and
  // the file goes 30 days later.
  fs_.RemoveFile(LogFilePath());
  if (!settings_.Write(SettingsFile::kArdenkeep, kPurgeDaySetting, today))
    LogEvent("", "Log Clear Error");
}

}  // namespace ardenkeep

#include "log/event_log.h"

namespace ardenkeep {
namespace {

constexpr const char* kFilePrefix = "Ardenkeep : ";

}  // namespace

EventLog::EventLog(ProcessValues& values, Bookkeeping& bookkeeping, FileSystem& fs, Clock& clock,
                   SettingsFile& settings, std::ostream* echo, bool journal)
    : values_(values),
      bookkeeping_(bookkeeping),
      table_(bookkeeping),
      file_(values.ExeDir, fs, clock, settings),
      echo_(echo, journal) {
  // The connection the rows go through reports its own failed connects and statements here.
  bookkeeping_.Sql().SetEventLogger(this);
}

EventLog::~EventLog() {
  FlushFileLog();
  bookkeeping_.Sql().SetEventLogger(nullptr);
}

void EventLog::LogEvent(const std::string& source, const std::string& text) {
  Log({.source = source, .text = text});
}

void EventLog::LogEventWithDetail(const std::string& source, const std::string& text,
                                  const std::string& detail) {
  Log({.source = source, .text = text, .detail = detail});
}

void EventLog::LogFailureWithDetail(const std::string& source, const std::string& text,
                                    const std::string& detail) {
  Log({.source = source, .text = text, .detail = detail, .failure = true});
}

void EventLog::JournalLine(const std::string& text) { echo_.Record({.text = text}); }

void EventLog::Log(const Event& event) {
  echo_.Record(event);
  RecordEvent(event);
}

void EventLog::RecordEvent(const Event& event) {
  if (values_.LogSinkMode != LogSink::kFileOnly) {
    if (event.text == values_.LastFileLogLine) return;
    // A failed connect inside the insert logs "Database 접속실패!!!" through this object after
    // switching LogSinkMode to LogSink::kFileOnly, so that nested call goes to the file and cannot
    // recurse.
    if (table_.Record(event)) {
      values_.LastFileLogLine = event.text;
      return;
    }
  }
  WriteFileLine(kFilePrefix + event.text);
}

void EventLog::WriteFileLog(const std::string& text) {
  echo_.Record({.text = text});
  WriteFileLine(text);
}

void EventLog::WriteFileLine(const std::string& text) {
  if (text == values_.LastFileLogLine) return;
  file_.Record({.text = text});
  values_.LastFileLogLine = text;
}

void EventLog::TrimFileLog(const std::string& today) { file_.Trim(today); }

void EventLog::FlushFileLog() {
  if (!file_.Flush()) echo_.Say("the log file could not be flushed to disk: " + LogFilePath());
}

void EventLog::PurgeProgramLog() {
  try {
    if (values_.LogSinkMode != LogSink::kFileOnly) {
      table_.Purge();
      return;
    }
    if (!file_.PurgeMonthly()) LogEvent("", "Log Clear Error");
  } catch (...) {
    // The purge runs at the start of every tick and must never cost the tick its later
    // stages; an error here (the "Log Clear Error" line not written, say) is dropped.
  }
}

}  // namespace ardenkeep

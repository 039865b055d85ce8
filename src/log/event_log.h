#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "common/clock.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/process_values.h"
#include "common/profile_file.h"
#include "db/bookkeeping.h"
#include "log/program_log.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The service's event log: rows of T0245 while the database can be used, otherwise lines of the
// log file "Ardenkeep.Log" in ExeDir (code page 949, one key per event in section
// "Ardenkeep Log", keyed by the local time to the millisecond; a line that would take the key of
// the line written just before gets the next free millisecond instead). A text equal to the last
// one recorded by either sink (LastFileLogLine) is dropped.
//
// A line whose key is greater than every key of the file, going into a file whose log section
// ends it, is appended rather than written by a rewrite of the whole file: the bytes are the
// same, and an outage that fills the file does not make each event cost more than the last.
//
// Lines reach the file at once but the disk only with FlushFileLog, which the service calls at
// the end of its start, of each tick and of its stop (and this object when it goes): a flush per
// line cost nearly all of an event's time, and a power loss can now take at most the lines of
// the handler that was running. A rewrite of the file is flushed before its rename, as always.
//
// Every event handed to LogEvent or WriteFileLog is also written to `echo` (stderr, hence the
// journal, in production) as one UTF-8 line "ardenkeep: [source] text", or "ardenkeep: text"
// without a source. The echo shows every event as it is handed in, repeats included: the sinks
// drop a repeat even when it concerns another database, and the journal is where an
// administrator can still see it. A failing sink cannot hide an event from the echo either,
// since it is written first.
class EventLog : public ProgramLog {
 public:
  static constexpr const char* kLogFileName = "Ardenkeep.Log";
  static constexpr const char* kLogSection = "Ardenkeep Log";
  static constexpr const char* kClearSection = "LogClear";
  static constexpr const char* kClearDateKey = "Date";
  static constexpr const char* kPurgeDaySetting = "ArdenkeepPgmLog";

  // `failure_mark` starts the echo of a failure (LogFailureWithDetail): the priority prefix of
  // the journal when `echo` goes there, else nothing. Becomes the event logger of the
  // bookkeeping's connection for its lifetime.
  EventLog(ProcessValues& values, Bookkeeping& bookkeeping, FileSystem& fs, Clock& clock,
           SettingsFile& settings, std::ostream* echo = nullptr, std::string failure_mark = {});
  ~EventLog() override;
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // The database sink unless LogSinkMode is kLogToFileOnly or the insert fails, then the file with
  // the prefix "Ardenkeep : ". Raises ArdenkeepError when the log file cannot be written.
  void LogEvent(const std::string& source, const std::string& text) override;
  // The echo reads "text (detail)"; the sinks get the text alone.
  void LogEventWithDetail(const std::string& source, const std::string& text,
                          const std::string& detail) override;
  // The echo alone: "ardenkeep: text".
  void JournalLine(const std::string& text) override;
  void LogFailureWithDetail(const std::string& source, const std::string& text,
                            const std::string& detail) override;
  // Raises ArdenkeepError when the log file cannot be written; LastFileLogLine is then kept.
  void WriteFileLog(const std::string& text) override;
  // Deletes, in one rewrite, the lines dated more than 14 days before `today`; once per day
  // (section "LogClear"; a recorded day after today counts as none). Raises ArdenkeepError when
  // the log file cannot be read or rewritten; the day is then not recorded, so the next pass
  // tries again. The recorded day is read from the file only when the file is not as this
  // process last saw it.
  void TrimFileLog(const std::string& today) override;
  void PurgeProgramLog() override;
  // A flush that fails is said on the echo: the lines are in the file, the disk lost them.
  void FlushFileLog() override;

  std::string LogFilePath() const { return values_.ExeDir + kLogFileName; }

 private:
  static constexpr unsigned kLogFileMode = 0640;

  // The log file as this process last read or appended it; it still holds while the file has
  // that size, since every other change of the file makes it shorter or longer.
  struct KnownLogFile {
    uint64_t size = 0;
    std::string clear_date;  // the first [LogClear] Date, "" without one
    // Every line ends with "\r\n", as a rewrite leaves them, and the last is an entry of the
    // log section: a line appended there is where a rewrite would put it.
    bool appendable = false;
    std::string max_key;  // the greatest key of the log section
  };

  ProfileFile LogFile() const { return ProfileFile(fs_, LogFilePath(), kLogFileMode, "log file"); }
  void Echo(const std::string& source, const std::string& text, const std::string& mark = {});
  void RecordEvent(const std::string& source, const std::string& text);
  void WriteFileLine(const std::string& text);
  KnownLogFile ScanLogFile() const;
  std::string RecordedTrimDay();
  bool AppendFileLine(const std::string& key, const std::string& value);
  LocalTime NextKeyTime();
  void DeleteLogFileMonthly();
  // The error of a write that failed, naming what was planted in the way if anything was.
  ArdenkeepError LogFileUnwritable() const;

  ProcessValues& values_;
  Bookkeeping& bookkeeping_;
  FileSystem& fs_;
  Clock& clock_;
  SettingsFile& settings_;
  std::ostream* echo_;
  std::string failure_mark_;
  // Time of the last key this process wrote to the log file.
  std::optional<LocalTime> last_key_time_;
  std::optional<KnownLogFile> known_file_;
  bool unflushed_ = false;  // lines appended since the last flush
};

}  // namespace ardenkeep

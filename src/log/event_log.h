#pragma once

#include <ostream>
#include <string>

#include "common/clock.h"
#include "common/file_system.h"
#include "common/process_values.h"
#include "db/bookkeeping.h"
#include "log/echo_sink.h"
#include "log/event_sink.h"
#include "log/file_sink.h"
#include "log/log_file.h"
#include "log/program_log.h"
#include "log/table_sink.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The service's event log, a policy over three sinks: rows of the event table (TableSink) while
// the database can be used, otherwise lines of the log file "Ardenkeep.Log" in ExeDir
// (FileSink), and the echo (EchoSink). A text equal to the last one recorded by either the table
// or the file (LastFileLogLine) is dropped.
//
// Lines reach the file at once but the disk only with FlushFileLog, which the service calls at
// the end of its start, of each tick and of its stop (and this object when it goes): a power
// loss can take at most the lines of the handler that was running.
//
// Every event handed to LogEvent or WriteFileLog is also written to `echo` (stderr, hence the
// journal, in production) as one UTF-8 line "ardenkeep: [source] text", or "ardenkeep: text"
// without a source. The echo shows every event as it is handed in, repeats included: the sinks
// drop a repeat even when it concerns another database, and the journal is where an
// administrator can still see it. A failing sink cannot hide an event from the echo either,
// since it is written first.
class EventLog : public ProgramLog {
 public:
  // `journal`: `echo` is systemd's journal, so each echo line carries its priority (EchoSink).
  // Becomes the event logger of the
  // bookkeeping's connection for its lifetime.
  EventLog(ProcessValues& values, Bookkeeping& bookkeeping, FileSystem& fs, Clock& clock,
           SettingsFile& settings, std::ostream* echo = nullptr, bool journal = false);
  ~EventLog() override;
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // The table unless LogSinkMode is LogSink::kFileOnly or the insert fails, then the file with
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
  // FileSink::Trim.
  void TrimFileLog(const std::string& today) override;
  // The table's old rows, or in file mode the log file every 30 days ("Log Clear Error" when
  // that day cannot be recorded).
  void PurgeProgramLog() override;
  // A flush that fails is said on the echo: the lines are in the file, the disk lost them.
  void FlushFileLog() override;

  LogFile File() const { return file_.File(); }
  std::string LogFilePath() const { return File().Path(); }

 private:
  void Log(const Event& event);
  void RecordEvent(const Event& event);
  void WriteFileLine(const std::string& text);

  ProcessValues& values_;
  Bookkeeping& bookkeeping_;  // its connection logs through this event log
  TableSink table_;
  FileSink file_;
  EchoSink echo_;
};

}  // namespace ardenkeep

#pragma once

#include <string>
#include <utility>

#include "common/error.h"
#include "log/program_log.h"
#include "testing/fakes/call_sink.h"

namespace ardenkeep::fakes {

// Records every call as "LogEvent <source>|<text>", "LogFailure ...", "Journal <text>",
// "WriteFileLog <text>", "TrimFileLog <today>" or "PurgeProgramLog"; can be told to raise where the
// real log does (an unwritable file) and where a stage that should not raise does (the purge).
class RecordingProgramLog : public ProgramLog {
 public:
  explicit RecordingProgramLog(CallSink sink) : sink_(std::move(sink)) {}

  std::string fail_on_text;    // LogEvent of exactly this text raises
  bool fail_file_log = false;  // WriteFileLog raises, as an unwritable log file does
  bool fail_trim = false;
  bool fail_purge = false;

  void LogEvent(const std::string& source, const std::string& text) override {
    if (!fail_on_text.empty() && text == fail_on_text) throw UnwritableFile();
    sink_("LogEvent " + source + "|" + text);
  }
  void JournalLine(const std::string& text) override { sink_("Journal " + text); }
  // "LogFailure <source>|<text> (<detail>)": the priority is what the tests look for.
  void LogFailureWithDetail(const std::string& source, const std::string& text,
                            const std::string& detail) override {
    sink_("LogFailure " + source + "|" + text + " (" + detail + ")");
  }
  void WriteFileLog(const std::string& text) override {
    if (fail_file_log) throw UnwritableFile();
    sink_("WriteFileLog " + text);
  }
  void TrimFileLog(const std::string& today) override {
    sink_("TrimFileLog " + today);
    if (fail_trim) throw UnwritableFile();
  }
  void PurgeProgramLog() override {
    sink_("PurgeProgramLog");
    if (fail_purge) throw ArdenkeepError("purge failed");
  }
  // Counted, not recorded: it follows every handler and would only repeat itself in the calls.
  void FlushFileLog() override { ++flushes; }
  int flushes = 0;

 private:
  static ArdenkeepError UnwritableFile() {
    return ArdenkeepError("Cannot write the log file /home/Ardenkeep.Log");
  }

  CallSink sink_;
};

}  // namespace ardenkeep::fakes

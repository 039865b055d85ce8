#pragma once

#include <string>
#include <vector>

#include "common/file_system.h"
#include "log/event_log.h"

namespace ardenkeep {

// The service's event log for `ardenkeep plan`: everything goes to the real EventLog (over the
// dry-run file system and SQL Server, so nothing is written), and each daily trim of the log
// file is measured in lines removed, and each reason the retention pass gives for keeping a
// backup past the period is taken, for the plan to list.
class DryRunLog : public ProgramLog {
 public:
  DryRunLog(EventLog& log, FileSystem& files) : log_(log), files_(files) {}

  struct Trim {
    std::string path;
    size_t lines = 0;
  };
  // The trims that removed lines since the last call.
  std::vector<Trim> TakeTrims();

  struct Kept {
    std::string database;
    std::string why;  // the event's text after kKeptEventPrefix
  };
  // The retention pass's reasons for keeping backups since the last call.
  std::vector<Kept> TakeKept();

  void LogEvent(const std::string& source, const std::string& text) override;
  void WriteFileLog(const std::string& text) override { log_.WriteFileLog(text); }
  void TrimFileLog(const std::string& today) override;
  void PurgeProgramLog() override { log_.PurgeProgramLog(); }
  void FlushFileLog() override { log_.FlushFileLog(); }

 private:
  size_t LogLines() const;

  EventLog& log_;
  FileSystem& files_;
  std::vector<Trim> trims_;
  std::vector<Kept> kept_;
  std::string counted_content_;  // the log file's content when its lines were last counted
  size_t counted_lines_ = 0;
};

}  // namespace ardenkeep

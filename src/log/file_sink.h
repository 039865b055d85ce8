#pragma once

#include <optional>
#include <string>

#include "common/clock.h"
#include "common/file_system.h"
#include "log/event_sink.h"
#include "log/log_file.h"
#include "settings/settings_file.h"

namespace ardenkeep {

// The log file (LogFile) of the home folder: each event's text becomes one line, keyed by the
// local time to the millisecond; a line that would take the key of the line written just before
// gets the next free millisecond instead.
//
// A line whose key is greater than every key of the file, going into a file whose log section
// ends it, is appended rather than written by a rewrite of the whole file: the bytes are the
// same, and an outage that fills the file does not make each event cost more than the last.
//
// Lines reach the file at once but the disk only with Flush: a flush per line cost nearly all of
// an event's time. A rewrite of the file is flushed before its rename, as always.
class FileSink : public EventSink {
 public:
  static constexpr const char* kPurgeDaySetting = "ArdenkeepPgmLog";

  // `home` is read at each use: the service's start sets the folder after the sink is made.
  FileSink(const std::string& home, FileSystem& fs, Clock& clock, SettingsFile& settings);

  // Writes the event's text as a line. Raises ArdenkeepError when the log file cannot be
  // written; it never returns false.
  bool Record(const Event& event) override;
  // Deletes, in one rewrite, the lines dated more than 14 days before `today`; once per day
  // (section "LogClear"; a recorded day after today counts as none). Raises ArdenkeepError when
  // the log file cannot be read or rewritten; the day is then not recorded, so the next pass
  // tries again. The recorded day is read from the file only when the file is not as this
  // process last saw it.
  void Trim(const std::string& today);
  // Deletes the whole file every 30 days, counted from the day recorded in the settings file
  // (ArdenkeepPgmLog). False when that day could not be recorded.
  bool PurgeMonthly();
  // Waits until the lines appended so far are on the disk. False when that failed: the lines are
  // in the file, the disk lost them.
  bool Flush();

  LogFile File() const { return LogFile(fs_, home_); }

 private:
  std::string RecordedTrimDay();
  bool AppendLine(const std::string& key, const std::string& value);
  LocalTime NextKeyTime();

  const std::string& home_;
  FileSystem& fs_;
  Clock& clock_;
  SettingsFile& settings_;
  // Time of the last key this process wrote to the log file.
  std::optional<LocalTime> last_key_time_;
  // The log file as this process last read or appended it.
  std::optional<LogFile::Shape> known_file_;
  bool unflushed_ = false;  // lines appended since the last flush
};

}  // namespace ardenkeep

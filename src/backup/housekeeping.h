#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "common/event_logger.h"
#include "common/file_system.h"
#include "common/service_state.h"
#include "monitor/report_sender.h"

namespace ardenkeep {

// Below this many free bytes (3072 MiB) the backup drive is reported as short of space.
inline constexpr uint64_t kLowDiskSpaceBytes = 3072ull * 1048576ull;

// Days a backup file is kept for the retention code `save`; 0 means files are never deleted.
int RetentionDays(const std::string& save);

// Keeps the backup folder usable unattended: warns when its file system runs short of space and
// removes backup files whose date has fallen out of the retention period. Keeps no state.
class Housekeeping {
 public:
  Housekeeping(ServiceState& state, FileSystem& files, Clock& clock, EventLogger& log,
               ReportSender& reports);

  // Logs "Disk Space 경고!!! (path)" and reports kLowDiskSpace when the file system holding BKPath
  // (else DBPath) has less than kLowDiskSpaceBytes free. A lost report does not raise.
  void CheckDiskSpace();
  // Deletes the .ful, .inc, .trf and .tri files of `db` dated before the retention cut-off, and
  // reports kOldFilesNotDeleted once when any of them could not be deleted or logged. A lost report
  // does not raise.
  void DeleteOldFiles(const std::string& db);

 private:
  void Report(const std::string& db, const std::string& code);

  ServiceState& state_;
  FileSystem& files_;
  Clock& clock_;
  EventLogger& log_;
  ReportSender& reports_;
};

}  // namespace ardenkeep

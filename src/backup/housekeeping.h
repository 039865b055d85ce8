#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_folder_listing.h"
#include "backup/backup_naming.h"
#include "backup/restore_chain.h"
#include "common/clock.h"
#include "common/event_logger.h"
#include "common/file_system.h"
#include "common/job_tally.h"
#include "common/service_state.h"
#include "common/settings_value.h"
#include "monitor/report_sender.h"

namespace ardenkeep {

// Below this many free bytes (3072 MiB) the backup drive is reported as short of space.
inline constexpr uint64_t kLowDiskSpaceBytes = 3072ull * 1048576ull;

// How each event that says why the retention pass keeps a backup past the period begins.
inline constexpr std::string_view kKeptEventPrefix = "kept: ";

// The yyyymmdd date from which a backup file is inside a retention period of `days` days at
// `now`: the retention pass deletes a file dated before it.
std::string RetentionCutOff(const LocalTime& now, int days);

// The path whose file system the disk-space check measures: BKPath, else DBPath (both as the
// settings read leaves them: without outer blanks); empty when neither is set.
std::string SpaceCheckedPath(const Settings& settings);

// Keeps the backup folder usable unattended: warns when its file system runs short of space and
// removes backup files whose date has fallen out of the retention period. Remembers only which
// day it last said why it keeps a database's full backup past the period.
class Housekeeping {
 public:
  Housekeeping(const Settings& settings, ServiceState& state, FileSystem& files, Clock& clock,
               EventLogger& log, ReportSender& reports);

  // Logs "Disk Space 경고!!! (path)" and reports kLowDiskSpace when the file system holding BKPath
  // (else DBPath) has less than kLowDiskSpaceBytes free, and keeps that path in the tally's
  // LowDiskSpacePath for the tick's record. A lost report does not raise.
  void CheckDiskSpace(JobTally& tally);
  // For each database in turn (empty names are skipped): deletes its .ful, .inc, .trf and .tri
  // files dated before the retention cut-off, and reports kOldFilesNotDeleted once when any of
  // them could not be deleted or logged. A report that cannot be sent never raises. With
  // KeepNewestFull the newest .ful and the .inc files dated on or after it stay whatever their
  // age, and the event log says so (source the database, "kept: newest full backup " + file
  // name) once a day while they are past the cut-off. Whatever KeepNewestFull says, the full
  // backup that the oldest .inc inside the period restores on top of stays too, so that every
  // differential the pass keeps can be restored; the event log says so once a day while it is
  // past the cut-off ("kept: differential base " + its name). The
  // folder's listing is kept between passes while the folder shows no change. A database whose
  // pass failed counts in `tally`.
  void DeleteOldFiles(std::span<const std::string> databases, JobTally& tally);

 private:
  // The backups of one database the pass keeps past the period.
  struct KeptChains {
    // The newest restore chain, whole (none with KeepNewestFull off).
    std::optional<RestoreChain> newest;
    // The chain the differentials inside the period reach back before the cut-off with: only
    // its full is kept, an older differential of it is not needed once a newer one is there.
    std::optional<RestoreChain> reaching_back;

    // True when the pass keeps a file of `extension` dated `date` past the cut-off.
    bool Hold(const char* extension, const std::string& date) const;
  };
  KeptChains KeptChainsOf(const std::string& db, const std::string& today,
                          const std::string& cut_off, const std::vector<std::string>& names) const;
  // The names of `db` the pass deletes, in the order it takes them.
  std::vector<std::string*> DueFiles(const std::string& db, const std::string& cut_off,
                                     const KeptChains& kept, std::vector<std::string>& names) const;
  // True when it deleted a file.
  bool DeleteOldFilesOf(const std::string& db, const std::string& cut_off, const std::string& today,
                        std::vector<std::string>& names, JobTally& tally);
  void Report(const std::string& db, const std::string& code);
  // Says why the pass keeps a full backup past the cut-off, if it does.
  void SayKeptOncePerDay(const std::string& db, const std::string& cut_off, const KeptChains& kept,
                         const std::string& today);

  const Settings& settings_;
  ServiceState& state_;
  FileSystem& files_;
  Clock& clock_;
  EventLogger& log_;
  ReportSender& reports_;
  BackupFolderListing listing_{files_};
  // Database -> the day a "kept: " event was last logged for it. Memory is enough: a
  // restart repeats the event at most once that day.
  std::map<std::string, std::string> kept_said_on_;
};

}  // namespace ardenkeep

#pragma once

#include <string>

#include "backup/backup_jobs.h"
#include "backup/backup_written.h"
#include "backup/housekeeping.h"
#include "common/clock.h"
#include "common/event_logger.h"
#include "common/file_system.h"
#include "common/process_values.h"
#include "common/service_state.h"
#include "common/settings_value.h"
#include "db/sql_helpers.h"
#include "monitor/report_sender.h"

namespace ardenkeep {

// Full and differential backups of the configured databases into BKPath, one file per database
// and day, plus the housekeeping of that folder. A database counts as backed up for a day
// exactly when its file for that day exists, so every run can be offered on every tick; a failed
// attempt removes whatever it left, so the next tick tries again.
class BackupEngine : public BackupJobs {
 public:
  // `written` (none: no one) hears of each backup file the server took.
  BackupEngine(const Settings& settings, ServiceState& state, ProcessValues& values, ComSql& sql,
               FileSystem& files, Clock& clock, EventLogger& log, ReportSender& reports,
               BackupWritten* written = nullptr);

  // `day` is "yyyy-mm-dd". A report the monitoring server does not take is lost and the run
  // goes on.
  void RunFullBackups(const std::string& day, JobTally& tally) override;
  void RunDifferentialBackups(const std::string& day, JobTally& tally) override;
  void DeleteOldFiles(std::span<const std::string> databases, JobTally& tally) override;
  void CheckDiskSpace(JobTally& tally);

  // One database into the file at `path`, with its event and report; true when the server took
  // the backup. Each backup taken and each failure counts in `tally`. Preconditions: connected.
  bool FullBackupDatabase(const std::string& db, const std::string& path, JobTally& tally);
  bool DifferentialBackupDatabase(const std::string& db, const std::string& path, JobTally& tally);

  // The events and report codes of one kind of backup.
  struct Outcomes {
    const char* done_event;
    const char* fail_event;
    const char* done_code;
    const char* fail_code;
  };

 private:
  using BackupOne = bool (BackupEngine::*)(const std::string&, const std::string&, JobTally&);

  void RunBackups(const std::string& day, const std::string& extension, BackupOne backup,
                  const Outcomes& outcomes, JobTally& tally);
  // A database whose file for the day cannot be made: a failed backup of the tick, with its
  // event (`why` on the journal line) and report, the server never asked.
  void RefuseBackup(const std::string& db, const std::string& why, const Outcomes& outcomes,
                    JobTally& tally);
  // With Verify on: RESTORE VERIFYONLY of the file the server just wrote, `name` its name in
  // the backup folder. A failure is a failed job of the tick and the event "Backup Verify Fail!!!
  // <name>": the name without the folder fits the event table's 50-byte text, and the journal
  // line adds the full path in the server's reason. The backup's own event and report stand.
  void VerifyBackup(const std::string& db, const std::string& path, const std::string& name,
                    JobTally& tally);
  // Runs `statement`, which writes the file at `path`; a failed statement leaves no file there.
  bool BackupAndReport(const std::string& db, const std::string& path, const std::string& statement,
                       const Outcomes& outcomes, JobTally& tally);

  const Settings& settings_;
  ServiceState& state_;
  ProcessValues& values_;
  ComSql& sql_;
  FileSystem& files_;
  EventLogger& log_;
  ReportSender& reports_;
  BackupWritten* written_;
  Housekeeping housekeeping_;
};

}  // namespace ardenkeep

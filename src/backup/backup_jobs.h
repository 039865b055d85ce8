#pragma once

#include <span>
#include <string>

#include "common/job_tally.h"

namespace ardenkeep {

// The backup folder work the scheduler drives. Each may raise ArdenkeepError (a log file that
// cannot be written); the scheduler lets it through. Reports never raise: one the monitoring
// server does not take is lost. Each adds what it did to `tally`, the tick's.
class BackupJobs {
 public:
  virtual ~BackupJobs() = default;
  virtual void RunFullBackups(const std::string& today, JobTally& tally) = 0;
  virtual void RunDifferentialBackups(const std::string& today, JobTally& tally) = 0;
  // The retention pass over every slot's database, in slot order; empty slots are skipped.
  virtual void DeleteOldFiles(std::span<const std::string> databases, JobTally& tally) = 0;
};

}  // namespace ardenkeep

#pragma once

#include <ostream>
#include <string>

#include "common/clock.h"
#include "common/file_system.h"

namespace ardenkeep {

struct PlanOptions {
  std::string home;              // ends in a separator
  LocalTime from;                // the first tick
  int days = 7;                  // the period planned
  std::string default_password;  // scrambled; from the environment
};

// `ardenkeep plan`: runs the service's scheduler, backups, retention pass and log trim over the
// period, one tick every TimerInt seconds from `from`, against dry-run doubles of SQL Server, the
// monitoring server and the writes of `files`, and prints one line per action to `out`
// (README.md gives the format); `diagnostics` (stderr) gets a line when no SQL Server login is
// set, since the service then runs none of it. Reads the settings, the log file and the backup
// folder through `files`; writes, connects and deletes nothing. Raises ArdenkeepError when the
// settings file exists and cannot be read.
void RunPlan(const PlanOptions& options, FileSystem& files, std::ostream& out,
             std::ostream& diagnostics);

}  // namespace ardenkeep

/*
 * Maps a one-shot tick's outcome to an exit status: outcomes that kept the jobs from running
 * decide alone, and only a tick that reached its jobs looks at job_failures.
 */
#include "app/exit_status.h"

namespace ardenkeep {

int OnceExitStatus(TickOutcome outcome, int job_failures) {
  switch (outcome) {
    case TickOutcome::kEndedEarly:
      return kExitTickEndedEarly;
    case TickOutcome::kJobsNotReached:
    case TickOutcome::kNoBackupCanRun:
      return kExitJobsNotReached;
    case TickOutcome::kJobsReached:
      break;
  }
  return job_failures > 0 ? kExitJobFailed : kExitDone;
}

}  // namespace ardenkeep

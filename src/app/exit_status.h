#pragma once

#include "service/service_ports.h"

namespace ardenkeep {

// Exit statuses of `run`. Without --once a run that started ends with kExitDone; with --once
// the status tells how its one tick went (README.md lists them).
inline constexpr int kExitDone = 0;            // everything that was due succeeded
inline constexpr int kExitStartFailed = 1;     // the start failed ("Service failed on start")
inline constexpr int kExitUsage = 2;           // the command line was wrong
inline constexpr int kExitTickEndedEarly = 3;  // an error ended the tick before its last stage
inline constexpr int kExitJobFailed = 4;       // a backup, deletion or KeyPart run failed
inline constexpr int kExitJobsNotReached = 5;  // no SQL Server login set, SQL Server not
                                               // reachable, or a schedule that can run no
                                               // backup: nothing of the schedule ran

// Exit statuses of `restore` beside kExitDone, kExitUsage and kExitJobsNotReached (no login
// set, SQL Server not reachable).
inline constexpr int kExitNotRestored = 1;    // refused or failed before any RESTORE statement
                                              // was sent: nothing on the server changed
inline constexpr int kExitRestoreFailed = 4;  // a RESTORE statement failed: the target may be
                                              // left restoring or incomplete

// What a one-shot run's tick came to, for scripts and monitoring checks (README lists them);
// the status file records the same for every tick.
int OnceExitStatus(TickOutcome outcome, int job_failures);

}  // namespace ardenkeep

#pragma once

#include <string>

#include "common/event_logger.h"
#include "common/job_tally.h"
#include "common/service_state.h"
#include "db/sql_helpers.h"

namespace ardenkeep {

// Empties the transaction log of `db` before its full backup, so the backup does not carry a
// log that has grown since the last one. Servers before 2008 (`state.ServerYear`) still accept a
// TRUNCATE_ONLY log backup; later ones need the round trip through the simple recovery model,
// which always ends with the switch back to the full model (see RestoreFullRecovery). Returns
// false, with the error's text in `reason`, when the clearing stopped on an error (in practice
// the log-file query, or a log file that cannot be written); a statement that merely fails is
// skipped. A database left in the simple model counts in `tally`.
bool ClearTransactionLog(ComSql& sql, EventLogger& log, ServiceState& state, const std::string& db,
                         std::string& reason, JobTally& tally);

// Switches `db` back to the full recovery model, trying twice (a dropped connection is reopened
// for the second try), without the statement time limit: like the shrink before it, the switch
// may wait for other sessions, and one cancelled leaves the database in the simple model.
// A database it cannot bring back is logged as "Recovery FULL Restore Fail!!!" (the journal line
// with the server's reason), counts as a failed job in `tally` and stays in
// state.LeftInSimpleRecovery until a later switch succeeds. False when the switch failed.
bool RestoreFullRecovery(ComSql& sql, EventLogger& log, ServiceState& state, const std::string& db,
                         JobTally& tally);

// The tick's first work for the databases in state.LeftInSimpleRecovery: the switch back once
// more for each, before anything else touches them. Without a connection they stay listed.
void RetryFullRecovery(ComSql& sql, EventLogger& log, ServiceState& state, JobTally& tally);

}  // namespace ardenkeep

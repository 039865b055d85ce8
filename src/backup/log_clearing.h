#pragma once

#include <string>

#include "common/event_logger.h"
#include "db/com_sql.h"

namespace ardenkeep {

// Empties the transaction log of `db` before its full backup, so the backup does not carry a
// log that has grown since the last one. Servers before 2008 still accept a TRUNCATE_ONLY log
// backup; later ones need the round trip through the simple recovery model, which always ends
// back in the full model: a switch back that fails twice is logged as "Recovery FULL Restore
// Fail!!!" with `db` as its source. Returns false when the clearing stopped on an error (in
// practice the log-file query, or a log file that cannot be written); a statement that merely
// fails is skipped.
bool ClearTransactionLog(ComSql& sql, EventLogger& log, const std::string& server_year,
                         const std::string& db);

}  // namespace ardenkeep

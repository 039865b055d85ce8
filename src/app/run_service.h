#pragma once

#include <optional>
#include <string>

#include "common/clock.h"
#include "db/com_sql.h"

namespace ardenkeep {

struct RunOptions {
  std::string home;  // ends in a separator
  bool once = false;
  std::optional<LocalTime> start;                            // --now
  std::string default_password;                              // scrambled; from the environment
  StatementTimeLimit statement_limit = kStatementTimeLimit;  // --sql-time-limit
};

// Builds the service with the real adapters and hosts it: start, then the request loop until
// SIGTERM/SIGINT (or one tick with --once), then stop. Returns the exit status.
int RunService(const RunOptions& options);

}  // namespace ardenkeep

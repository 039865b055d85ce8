#pragma once

#include <optional>
#include <string>

#include "app/exit_status.h"
#include "common/clock.h"
#include "db/sql_helpers.h"
#include "platform/platform.h"
#include "service/service_ports.h"

namespace ardenkeep {

struct RunOptions {
  std::string home;  // ends in a separator
  bool once = false;
  std::optional<LocalTime> start;                            // --now
  std::string default_password;                              // scrambled; from the environment
  StatementTimeLimit statement_limit = kStatementTimeLimit;  // --sql-time-limit
};

// Builds the service with the real adapters and runs it under `host`: start, then the request
// loop until the host hands it a stop (or one tick with --once), then stop. Returns the exit
// status.
int RunService(const RunOptions& options, PlatformServiceHost& host);

}  // namespace ardenkeep

#pragma once

// The business application's tables a configured database is created with (T0101, T0500,
// T0501, SETUP) and the service's own (T0245, T0246), as T-SQL batches.

#include <string>
#include <vector>

#include "config.h"

namespace ardenkeep::standin {

std::vector<std::string> SeedBatches(const DatabaseConfig& db);

}  // namespace ardenkeep::standin

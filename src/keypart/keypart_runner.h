#pragma once

#include <string>

#include "common/job_tally.h"

namespace ardenkeep {

// One KeyPart run offered for one database: mode "1" on request, "2" scheduled. The run itself
// decides from the database's status table whether anything happens. May raise ArdenkeepError
// (an event that cannot be logged); callers let it through to the tick's guard. A run that
// completes or fails counts in `tally`, the tick's.
class KeyPartRunner {
 public:
  virtual ~KeyPartRunner() = default;
  virtual void RunKeyPart(const std::string& mode, const std::string& today, const std::string& db,
                          JobTally& tally) = 0;
};

}  // namespace ardenkeep

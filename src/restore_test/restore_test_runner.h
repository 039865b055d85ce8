#pragma once

#include <string>

#include "common/job_tally.h"

namespace ardenkeep {

// The weekly restore test as the scheduler offers it: on every tick on which it is due, so the
// job itself makes sure each database is tested once that day.
class RestoreTestRunner {
 public:
  virtual ~RestoreTestRunner() = default;
  // `today` is "yyyy-mm-dd".
  virtual void RunRestoreTests(const std::string& today, JobTally& tally) = 0;
};

}  // namespace ardenkeep

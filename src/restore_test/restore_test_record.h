#pragma once

// The restore tests' own file "Ardenkeep.restoretests" in the home folder: the outcome of each
// database's last test, which `ardenkeep status` shows and which keeps a test to once a day
// across restarts, and the scratch databases the test has made and not yet dropped.

#include <functional>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace ardenkeep {

inline constexpr const char* kRestoreTestFileName = "Ardenkeep.restoretests";

struct RestoreTestOutcome {
  std::string database;
  std::string when;  // "yyyy-mm-dd hh:nn:ss", local time, when the test ended
  bool passed = false;
  std::string reason;  // why it failed; empty when it passed
  bool operator==(const RestoreTestOutcome&) const = default;
};

struct RestoreTestFacts {
  std::vector<RestoreTestOutcome> outcomes;  // one per database, in the order first tested
  // Scratch databases made by a restore test that are not known to be dropped: only these may
  // be dropped by the next test when it finds them on the server.
  std::vector<std::string> scratch;
};

// Reads and rewrites the file. The home folder is the service's own, so what it says about the
// scratch databases can be trusted; a file in the scratch folder could be planted by anyone
// who can write there.
class RestoreTestRecord {
 public:
  RestoreTestRecord(FileSystem& fs, const std::string& home);

  // A missing file holds nothing. Raises ArdenkeepError when the file cannot be read.
  RestoreTestFacts Read() const;
  // Both raise ArdenkeepError when the file cannot be read or written.
  void KeepOutcome(const RestoreTestOutcome& outcome);
  // Whether `name` is listed as the restore test's own.
  void MarkScratch(const std::string& name, bool made);

 private:
  void Update(const std::function<void(RestoreTestFacts&)>& change);

  FileSystem& fs_;
  std::string path_;
};

}  // namespace ardenkeep

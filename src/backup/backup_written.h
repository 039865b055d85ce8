#pragma once

#include <string>

namespace ardenkeep {

// Told of each backup file the server took a backup into, at the moment it did. The dry run of
// `ardenkeep plan` answers every statement without writing anything, so it learns here which file
// a real server would now hold.
class BackupWritten {
 public:
  virtual ~BackupWritten() = default;
  virtual void BackupFileWritten(const std::string& db, const std::string& path) = 0;
};

}  // namespace ardenkeep

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ardenkeep {

// One file a restore creates: a logical file of the backup, where it is moved to, and the size
// the backup's file list gives it.
struct RestoredFile {
  std::string logical_name;
  std::string path;
  uint64_t size_bytes = 0;
};

// What restoring a database's newest chain under another name would do, before it is done.
struct RestorePlan {
  std::vector<RestoredFile> files;
};

// The restore of a database's newest chain (its newest full backup and the differential that
// belongs to it) under another name, every file moved into one folder, over the connection the
// caller has made. The restore test reads the plan first, to know the space needed and the files
// to remove afterwards, and then has it carried out.
class ChainRestorer {
 public:
  virtual ~ChainRestorer() = default;
  // Raises ArdenkeepError with the reason when the chain cannot be chosen or read (no backup of
  // `database`, a file the server cannot read).
  virtual RestorePlan PlanRestore(const std::string& database, const std::string& new_name,
                                  const std::string& folder) = 0;
  // Raises ArdenkeepError with the server's words when a statement fails.
  virtual void Restore(const std::string& database, const std::string& new_name,
                       const std::string& folder) = 0;
};

}  // namespace ardenkeep

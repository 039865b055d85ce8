#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/file_system.h"
#include "common/settings_value.h"
#include "db/sql_helpers.h"
#include "restore/restore_chain_choice.h"
#include "restore/restore_statements.h"
#include "restore_test/chain_restorer.h"

namespace ardenkeep {

// The restore test's restores through the restore core: the chain chosen from the backup folder
// as of the moment of the plan, checked by the backups' headers, and restored as it was planned,
// so the files removed afterwards are the ones the restore was told to make.
class CoreChainRestorer : public ChainRestorer {
 public:
  CoreChainRestorer(const Settings& settings, ComSql& sql, FileSystem& files, Clock& clock);

  RestorePlan PlanRestore(const std::string& database, const std::string& new_name,
                          const std::string& folder) override;
  // Restores what the last PlanRestore chose; raises ArdenkeepError when there was none for
  // `new_name` and `folder`.
  void Restore(const std::string& database, const std::string& new_name,
               const std::string& folder) override;

 private:
  struct Planned {
    std::string new_name;
    std::string folder;
    RestoreChoice chain;
    std::vector<FileMove> moves;
  };

  const Settings& settings_;
  ComSql& sql_;
  FileSystem& files_;
  Clock& clock_;
  std::optional<Planned> planned_;
};

}  // namespace ardenkeep

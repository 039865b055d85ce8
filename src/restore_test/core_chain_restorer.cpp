/*
 * Plans and runs one restore-test restore through the restore core, keeping the plan between the
 * two calls. PlanRestore chooses the chain as of the clock's current minute, reads the full
 * backup's file list, and stores the chain and its moves in planned_. Restore accepts only the
 * same new name and folder, refuses files used by other databases, runs the statements without
 * REPLACE, and then clears the plan.
 */
#include "restore_test/core_chain_restorer.h"

#include "common/error.h"
#include "restore/restore_run.h"

namespace ardenkeep {

CoreChainRestorer::CoreChainRestorer(const Settings& settings, ComSql& sql, FileSystem& files,
                                     Clock& clock)
    : settings_(settings), sql_(sql), files_(files), clock_(clock) {}

RestorePlan CoreChainRestorer::PlanRestore(const std::string& database, const std::string& new_name,
                                           const std::string& folder) {
  // Cleared first, so a plan that throws part way leaves no earlier plan for Restore to run.
  planned_.reset();
  Planned planned{new_name,
                  folder,
                  ChooseRestoreChain(sql_, files_, settings_.BKPath, database,
                                     FormatDateMinutes(clock_.LocalNow())),
                  {}};
  const std::vector<BackupSetFile> listed = ReadBackupFileList(sql_, planned.chain.full.path);
  planned.moves = MovedFiles(listed, new_name, folder);
  RestorePlan plan;
  // MovedFiles keeps the order of the list it is given.
  for (size_t i = 0; i < listed.size() && i < planned.moves.size(); ++i) {
    plan.files.push_back({planned.moves[i].logical_name, planned.moves[i].path,
                          listed[i].size > 0 ? static_cast<uint64_t>(listed[i].size) : 0});
  }
  planned_ = std::move(planned);
  return plan;
}

// The chain comes from the stored plan, so the database name passed here is not used.
void CoreChainRestorer::Restore(const std::string& /*database*/, const std::string& new_name,
                                const std::string& folder) {
  if (!planned_ || planned_->new_name != new_name || planned_->folder != folder)
    throw ArdenkeepError("no restore of " + new_name + " was planned");
  RefuseOtherDatabasesFiles(sql_, planned_->moves, new_name);
  // The progress messages are of no use to anybody at night; the outcome is what is kept.
  const RestoreOutcome outcome = RunRestoreStatements(
      sql_, RestoreStatements(planned_->chain, new_name, planned_->moves, false),
      [](const SqlMessage&) {});
  // Dropped whether or not the statements succeeded, so every Restore needs a fresh PlanRestore
  // before it.
  planned_.reset();
  if (!outcome.ok) throw ArdenkeepError(outcome.failure);
}

}  // namespace ardenkeep

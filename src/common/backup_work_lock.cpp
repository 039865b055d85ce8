#include "common/backup_work_lock.h"

namespace ardenkeep {

BackupWorkLock::BackupWorkLock(FileSystem& fs, const std::string& home)
    : fs_(fs), path_(home + ".Ardenkeep.backup.lock") {}

std::unique_ptr<FileLock> BackupWorkLock::Wait() { return fs_.LockFile(path_, kLockFileMode); }

InstanceLock BackupWorkLock::Try() { return fs_.TryLockInstance(path_); }

std::string BackupWorkLock::Refusal(const InstanceLock& refused) const {
  if (!refused.error.empty()) return path_ + ": " + refused.error;
  // The service waits for the lock without naming itself in the file, so a holder may be
  // unnamed, or named by an earlier command that has since ended.
  return "a backup or restore is in progress on this home folder (" + path_ + " is held)";
}

}  // namespace ardenkeep

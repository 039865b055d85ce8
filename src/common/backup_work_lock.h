// The lock that keeps the administrator's backup and restore commands from racing the service's
// own backup-folder work (its backups and the retention pass) over the same files.
#pragma once

#include <memory>
#include <string>

#include "common/file_system.h"

namespace ardenkeep {

class BackupWorkLock {
 public:
  // `home` ends in a separator; the lock file is a hidden one there.
  BackupWorkLock(FileSystem& fs, const std::string& home);

  // The service's side: waits while a command holds the lock. nullptr when the lock file cannot
  // be used (a read-only home folder): the service then goes on without it, because nothing
  // beside the backups may stop them.
  std::unique_ptr<FileLock> Wait();
  // A command's side: the lock only when nobody holds it, so a command never queues behind an
  // hour-long backup; otherwise who holds it or why it could not be taken.
  InstanceLock Try();
  // "a backup or restore is in progress on this home folder (process <pid> holds <path>)", or
  // the reason the lock file could not be used, for a command's one-line error.
  std::string Refusal(const InstanceLock& refused) const;

  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
};

}  // namespace ardenkeep

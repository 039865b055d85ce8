#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace ardenkeep {

// The file system as `ardenkeep plan` gives it to the service's code: every read goes to the
// real one, every write lands in memory and is seen by the reads that follow, so a planned day
// finds the files the days before it made and misses those they deleted, and nothing on disk
// changes. Deletions are recorded in order for the plan to list.
class DryRunFileSystem : public FileSystem {
 public:
  explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

  // A file the plan's SQL Server would write (a backup): present from now on, empty.
  void AddFile(const std::string& path);
  // The paths deleted since the last call, in the order they went.
  std::vector<std::string> TakeDeleted();

  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool CreateDirectories(const std::string& path) override;
  std::vector<std::string> ListFiles(const std::string& folder,
                                     const std::string& pattern) override;
  std::optional<FolderStamp> StampFolder(const std::string& folder) override;
  bool RemoveFile(const std::string& path) override;
  bool RenameOver(const std::string& from, const std::string& to, unsigned mode) override;
  std::optional<uint64_t> FreeSpace(const std::string& path) override;
  // What the plan wrote or deleted is a regular file or nothing; the rest is as on disk.
  std::string NotRegularFile(const std::string& path) override;
  std::string OpenToOthers(const std::string& folder) override {
    return real_.OpenToOthers(folder);
  }
  std::optional<uint64_t> FileSize(const std::string& path) override;
  FileContent ReadFile(const std::string& path) override;
  // Files the plan wrote are read from memory, piece by piece like any other.
  OpenedFile OpenFile(const std::string& path) override;
  bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) override;
  std::unique_ptr<FileReplacement> BeginReplace(const std::string& path, unsigned mode) override;
  // The first append to a real file copies it into memory.
  AppendResult AppendFile(const std::string& path, const std::string& data,
                          uint64_t expected_size) override;
  // Nothing reaches the disk.
  bool FlushFile(const std::string&) override { return true; }
  // Nothing else writes the memory these locks would guard, and a real lock file would be a
  // change on disk.
  std::unique_ptr<FileLock> LockFile(const std::string& lock_path, unsigned mode) override;
  InstanceLock TryLockInstance(const std::string& lock_path) override;

 private:
  FileSystem& real_;
  // Paths in one spelling (see Key in the .cpp).
  std::map<std::string, std::string> written_;  // path -> content
  std::set<std::string> deleted_;               // real files the plan deleted
  std::set<std::string> folders_;               // folders the plan created
  std::vector<std::string> deleted_since_;
};

}  // namespace ardenkeep

/*
 * Declares the POSIX side of the FileSystem interface: each override works on paths with plain
 * system calls, opens files without following symbolic links and refuses anything but regular
 * files. Replacements are written to a temporary in the target's folder and renamed over it.
 */
#pragma once

#include "common/file_system.h"

namespace ardenkeep {

class PosixFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool CreateDirectories(const std::string& path) override;
  std::vector<std::string> ListFiles(const std::string& folder,
                                     const std::string& pattern) override;
  std::optional<FolderStamp> StampFolder(const std::string& folder) override;
  bool RemoveFile(const std::string& path) override;
  bool RenameOver(const std::string& from, const std::string& to, unsigned mode) override;
  std::optional<uint64_t> FreeSpace(const std::string& path) override;
  std::string NotRegularFile(const std::string& path) override;
  std::string OpenToOthers(const std::string& folder) override;
  std::optional<uint64_t> FileSize(const std::string& path) override;
  FileContent ReadFile(const std::string& path) override;
  OpenedFile OpenFile(const std::string& path) override;
  std::unique_ptr<FileReplacement> BeginReplace(const std::string& path, unsigned mode) override;
  // Appends only while the file still holds expected_size bytes: a missing or resized file gives
  // kChanged, and a short write is cut back.
  AppendResult AppendFile(const std::string& path, const std::string& data,
                          uint64_t expected_size) override;
  bool FlushFile(const std::string& path) override;
  std::unique_ptr<FileLock> LockFile(const std::string& lock_path, unsigned mode) override;
  // Never waits: when another process holds the lock, holder gets the first line it wrote.
  InstanceLock TryLockInstance(const std::string& lock_path) override;
};

}  // namespace ardenkeep

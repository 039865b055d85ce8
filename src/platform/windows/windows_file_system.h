#pragma once

#include "common/file_system.h"

namespace ardenkeep {

// Files on Win32. Permission bits (`mode`) have no Windows meaning and are not applied, except
// that a mode giving group and others nothing (0600) makes a file whose access list, protected
// from the folder's, lets only SYSTEM and the Administrators in. A file whose name begins with "."
// (the lock and temporary companions) is created hidden, so the listing, which leaves out hidden,
// system and directory entries, never shows it.
class WindowsFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool CreateDirectories(const std::string& path) override;
  std::vector<std::string> ListFiles(const std::string& folder,
                                     const std::string& pattern) override;
  std::optional<FolderStamp> StampFolder(const std::string& folder) override;
  bool RemoveFile(const std::string& path) override;
  bool RenameOver(const std::string& from, const std::string& to, unsigned mode) override;
  // The whole free space (GetDiskFreeSpaceExW's third result) of the drive `path` is on: its
  // drive letter or share, else the current drive.
  std::optional<uint64_t> FreeSpace(const std::string& path) override;
  // A reparse point (a symbolic link, a junction) is named as such, not followed.
  std::string NotRegularFile(const std::string& path) override;
  // Folder rights on Windows are access lists, not these bits: nothing to tell here.
  std::string OpenToOthers(const std::string&) override { return ""; }
  std::optional<uint64_t> FileSize(const std::string& path) override;
  FileContent ReadFile(const std::string& path) override;
  OpenedFile OpenFile(const std::string& path) override;
  std::unique_ptr<FileReplacement> BeginReplace(const std::string& path, unsigned mode) override;
  AppendResult AppendFile(const std::string& path, const std::string& data,
                          uint64_t expected_size) override;
  bool FlushFile(const std::string& path) override;
  std::unique_ptr<FileLock> LockFile(const std::string& lock_path, unsigned mode) override;
  InstanceLock TryLockInstance(const std::string& lock_path) override;
};

// The root of the drive or share that holds `path` ("D:\", "\\server\share\"); empty for a
// relative path.
std::string DriveRoot(const std::string& path);

}  // namespace ardenkeep

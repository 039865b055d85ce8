#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace ardenkeep::fakes {

// Another FileSystem, except for the paths a test makes fail. It forwards every call to the
// wrapped one and overrides only the faulty ones, so it works over any platform's adapter.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& target) : target_(target) {}

  std::set<std::string> fail_reads;     // ReadFile and OpenFile of these paths find them unreadable
  std::set<std::string> fail_writes;    // every write (WriteFileAtomic, BeginReplace, AppendFile)
  std::set<std::string> fail_appends;   // AppendFile to these paths fails, writing nothing
  std::set<std::string> fail_flushes;   // FlushFile of these paths fails
  int flushes = 0;                      // calls of FlushFile
  std::set<std::string> fail_deletes;   // RemoveFile of these paths fails
  std::set<std::string> fail_replaces;  // RenameOver onto these paths fails
  std::optional<uint64_t> free_space;   // when set, FreeSpace reports it
  bool free_space_fails = false;        // FreeSpace cannot measure anything
  std::string last_free_space_path;
  // When set, StampFolder reports this for every folder, so a test can hold a folder's stamp
  // still across a change, as a coarse clock does.
  std::optional<FolderStamp> folder_stamp;
  bool folder_stamp_fails = false;  // StampFolder cannot read any folder's stamp

  FileContent ReadFile(const std::string& path) override {
    if (fail_reads.count(path)) return {FileContent::Status::kUnreadable, "", "Input/output error"};
    return target_.ReadFile(path);
  }
  OpenedFile OpenFile(const std::string& path) override {
    if (fail_reads.count(path))
      return {FileContent::Status::kUnreadable, nullptr, "Input/output error"};
    return target_.OpenFile(path);
  }
  bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) override {
    if (fail_writes.count(path)) return false;
    return target_.WriteFileAtomic(path, data, mode);
  }
  std::unique_ptr<FileReplacement> BeginReplace(const std::string& path, unsigned mode) override {
    if (fail_writes.count(path)) return nullptr;
    return target_.BeginReplace(path, mode);
  }
  AppendResult AppendFile(const std::string& path, const std::string& data,
                          uint64_t expected_size) override {
    if (fail_appends.count(path) || fail_writes.count(path)) return AppendResult::kFailed;
    return target_.AppendFile(path, data, expected_size);
  }
  bool FlushFile(const std::string& path) override {
    ++flushes;
    if (fail_flushes.count(path) || fail_writes.count(path)) return false;
    return target_.FlushFile(path);
  }
  bool RemoveFile(const std::string& path) override {
    if (fail_deletes.count(path)) return false;
    return target_.RemoveFile(path);
  }
  bool RenameOver(const std::string& from, const std::string& to, unsigned mode) override {
    if (fail_replaces.count(to)) return false;
    return target_.RenameOver(from, to, mode);
  }
  std::optional<uint64_t> FreeSpace(const std::string& path) override {
    last_free_space_path = path;
    if (free_space_fails) return std::nullopt;
    if (free_space) return free_space;
    return target_.FreeSpace(path);
  }

  std::optional<uint64_t> FileSize(const std::string& path) override {
    return target_.FileSize(path);
  }
  bool FileExists(const std::string& path) override { return target_.FileExists(path); }
  std::string NotRegularFile(const std::string& path) override {
    return target_.NotRegularFile(path);
  }
  std::string OpenToOthers(const std::string& folder) override {
    return target_.OpenToOthers(folder);
  }
  bool DirectoryExists(const std::string& path) override { return target_.DirectoryExists(path); }
  bool CreateDirectories(const std::string& path) override {
    return target_.CreateDirectories(path);
  }
  std::vector<std::string> ListFiles(const std::string& folder,
                                     const std::string& pattern) override {
    return target_.ListFiles(folder, pattern);
  }
  std::optional<FolderStamp> StampFolder(const std::string& folder) override {
    if (folder_stamp_fails) return std::nullopt;
    if (folder_stamp) return folder_stamp;
    return target_.StampFolder(folder);
  }
  std::unique_ptr<FileLock> LockFile(const std::string& lock_path, unsigned mode) override {
    return target_.LockFile(lock_path, mode);
  }
  InstanceLock TryLockInstance(const std::string& lock_path) override {
    return target_.TryLockInstance(lock_path);
  }

 private:
  FileSystem& target_;
};

}  // namespace ardenkeep::fakes

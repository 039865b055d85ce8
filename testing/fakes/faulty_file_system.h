#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/linux/posix_file_system.h"

namespace ardenkeep::testing {

// The real file system, except for the paths a test makes fail.
class FaultyFileSystem : public PosixFileSystem {
 public:
  std::set<std::string> fail_reads;     // ReadFile of these paths finds them unreadable
  std::set<std::string> fail_writes;    // WriteFileAtomic of these paths fails
  std::set<std::string> fail_deletes;   // DeleteFile of these paths fails
  std::set<std::string> fail_replaces;  // ReplaceFile onto these paths fails
  std::optional<uint64_t> free_space;   // when set, FreeSpace reports it
  bool free_space_fails = false;        // FreeSpace cannot measure anything
  std::string last_free_space_path;

  FileContent ReadFile(const std::string& path) override {
    if (fail_reads.count(path)) return {FileContent::Status::kUnreadable, "", "Input/output error"};
    return PosixFileSystem::ReadFile(path);
  }
  bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) override {
    if (fail_writes.count(path)) return false;
    return PosixFileSystem::WriteFileAtomic(path, data, mode);
  }
  bool DeleteFile(const std::string& path) override {
    if (fail_deletes.count(path)) return false;
    return PosixFileSystem::DeleteFile(path);
  }
  bool ReplaceFile(const std::string& from, const std::string& to, unsigned mode) override {
    if (fail_replaces.count(to)) return false;
    return PosixFileSystem::ReplaceFile(from, to, mode);
  }
  std::optional<uint64_t> FreeSpace(const std::string& path) override {
    last_free_space_path = path;
    if (free_space_fails) return std::nullopt;
    if (free_space) return free_space;
    return PosixFileSystem::FreeSpace(path);
  }
};

}  // namespace ardenkeep::testing

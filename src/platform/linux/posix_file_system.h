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
  bool DeleteFile(const std::string& path) override;
  std::optional<uint64_t> FreeSpace(const std::string& path) override;
  bool ReadFile(const std::string& path, std::string& out) override;
  bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) override;
};

}  // namespace ardenkeep

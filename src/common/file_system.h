#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ardenkeep {

// File-system port. Paths are UTF-8 texts as the program holds them.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool FileExists(const std::string& path) = 0;  // any entry that is not a directory
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates the folder and any missing parents; true when it exists afterwards.
  virtual bool CreateDirectories(const std::string& path) = 0;
  // Names (not paths) of the regular, non-hidden files in `folder` whose name matches the
  // wildcard `pattern` ('*' any run, '?' one character, letters compared ignoring ASCII case).
  // A missing or unreadable folder lists nothing.
  virtual std::vector<std::string> ListFiles(const std::string& folder,
                                             const std::string& pattern) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  // Whole free bytes of the file system holding `path` (walking up to the nearest existing
  // folder); nothing when it cannot be measured, so a full volume (0) is told from a failure.
  virtual std::optional<uint64_t> FreeSpace(const std::string& path) = 0;
  // Whole content into `out`; false when the file cannot be read.
  virtual bool ReadFile(const std::string& path, std::string& out) = 0;
  // Replaces the file atomically: a temporary file in the same folder, flushed, then renamed
  // over the target, so a crash never leaves a torn file. `mode` is the new file's permission
  // bits. False when any step fails (the old file is then untouched).
  virtual bool WriteFileAtomic(const std::string& path, const std::string& data,
                               unsigned mode = 0644) = 0;
};

// Folder, the platform's separator, name. The folder is used unchanged, so one that already ends
// in a separator gives a doubled one, which every file system here reads as a single one.
std::string JoinPath(const std::string& folder, const std::string& name);

// Wildcard match as the listing does it: '*' and '?', ASCII letters case-insensitive.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace ardenkeep

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ardenkeep {

// What ReadFile found. Only a file that does not exist is "missing": one that exists and cannot
// be read (no permission, an I/O error, a folder in its place) must never pass for an empty one,
// or the next rewrite would replace it and lose what it holds.
struct FileContent {
  enum class Status { kRead, kMissing, kUnreadable };
  Status status = Status::kMissing;
  std::string data;   // kRead: the whole content
  std::string error;  // kUnreadable: the reason, as the system words it
};

// An exclusive lock, held while this object lives and released by the kernel if the process
// dies, so a killed holder never blocks anyone.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// The outcome of TryLockInstance: the lock, or who holds it, or why it could not be taken.
struct InstanceLock {
  std::unique_ptr<FileLock> lock;
  std::string holder;  // no lock, file held: the process id its holder wrote ("" if not yet)
  std::string error;   // no lock, file unusable: the reason
};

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
  virtual bool RemoveFile(const std::string& path) = 0;
  // Gives the file `from` the permission bits `mode`, then renames it over `to` in one step, so
  // `to` is either the old file or the new one with its final mode, never a half-made one.
  // Both must be in the same folder. False when either step fails (`to` is then untouched).
  virtual bool RenameOver(const std::string& from, const std::string& to, unsigned mode) = 0;
  // Whole free bytes of the file system holding `path` (walking up to the nearest existing
  // folder); nothing when it cannot be measured, so a full volume (0) is told from a failure.
  virtual std::optional<uint64_t> FreeSpace(const std::string& path) = 0;
  // Bytes in the regular file at `path`; nothing when it is missing, not a file or cannot be
  // examined.
  virtual std::optional<uint64_t> FileSize(const std::string& path) = 0;
  virtual FileContent ReadFile(const std::string& path) = 0;
  // Replaces the file atomically: a temporary file in the same folder, flushed, then renamed
  // over the target, so a crash never leaves a torn file. `mode` is the new file's permission
  // bits. False when any step fails (the old file is then untouched). The caller holds the
  // target's WriterLockPath lock: temporaries of the same target that a killed writer left
  // behind are then nobody's and are removed, since they may hold secrets.
  virtual bool WriteFileAtomic(const std::string& path, const std::string& data,
                               unsigned mode = 0644) = 0;
  // Waits until this process holds the exclusive lock on the file `lock_path`, created with
  // `mode` when missing. nullptr when the file cannot be opened or locked.
  virtual std::unique_ptr<FileLock> LockFile(const std::string& lock_path, unsigned mode) = 0;
  // Takes the exclusive lock on `lock_path` only when nobody holds it, and then writes this
  // process's id into the file, for a second instance to name.
  virtual InstanceLock TryLockInstance(const std::string& lock_path) = 0;
};

// Folder, the platform's separator, name. The folder is used unchanged, so one that already ends
// in a separator gives a doubled one, which every file system here reads as a single one.
std::string JoinPath(const std::string& folder, const std::string& name);

// The file whose lock serialises the writers of `path`: a hidden companion in the same folder
// ("." + name + ".lock"). Not `path` itself: every write replaces that file by a rename, so a
// writer waiting on the old file's lock would go on with a file nobody reads any more.
std::string WriterLockPath(const std::string& path);

// The hidden companion of `path` in its folder: "." + its name + `suffix`.
std::string HiddenCompanion(const std::string& path, const std::string& suffix);

// Wildcard match as the listing does it: '*' and '?', ASCII letters case-insensitive.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace ardenkeep

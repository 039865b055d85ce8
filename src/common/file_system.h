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

// A file opened for reading. Every read comes from the file that was opened, even when a writer
// replaces it by a rename meanwhile, so a reader that goes piece by piece never mixes two files.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // The next bytes, at most `max_bytes`, into `chunk`; an empty chunk at the end of the file.
  // False when the read fails, with the reason in `error`.
  virtual bool Read(size_t max_bytes, std::string& chunk, std::string& error) = 0;
};

// What OpenFile found: the status as ReadFile tells it, and the reader when the file opened.
struct OpenedFile {
  FileContent::Status status = FileContent::Status::kMissing;
  std::unique_ptr<FileReader> reader;  // kRead
  std::string error;                   // kUnreadable: the reason
};

// A new content for a file, written piece by piece into a temporary in the same folder. Commit
// flushes it and renames it over the target in one step; an object dropped without a commit
// removes its temporary and leaves the target untouched.
class FileReplacement {
 public:
  virtual ~FileReplacement() = default;
  virtual bool Write(const std::string& data) = 0;
  // False when the flush or the rename fails (the target is then untouched).
  virtual bool Commit() = 0;
};

// What AppendFile did.
enum class AppendResult {
  kAppended,
  kChanged,  // nothing written: the file is missing or not the size the caller expected
  kFailed,   // nothing written: the write failed and was undone
};

// When a folder last changed, and the time it was asked, both read from the clock the file system
// stamps with (nanoseconds since 1970-01-01 UTC). The stamp has that clock's granule: a change
// made within the same granule as the last one leaves it as it was, so a listing of the folder
// tells all that a later stamp of the same value means only when it was taken well after it.
struct FolderStamp {
  int64_t modified_ns = 0;
  int64_t now_ns = 0;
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

// Permission bits of the lock files (WriterLockPath, the instance lock). They hold nothing
// secret, at most a process id.
inline constexpr unsigned kLockFileMode = 0640;

// File-system port. Paths are UTF-8 texts as the program holds them.
//
// The home folder and the backup folder are the service's own, and it runs as root: every file
// opened there is opened without following a symbolic link at its name, without waiting on a
// FIFO, and only when it is a regular file, so an entry planted under a file's name can neither
// send a read or write elsewhere nor hold the service. A refusal reads "it is a symbolic link,
// not a regular file" (a FIFO, a directory, a character device...).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Any entry that is not a directory, a symbolic link included even when it leads nowhere.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates the folder and any missing parents, each with mode 0750 whatever the umask; true
  // when it exists afterwards.
  virtual bool CreateDirectories(const std::string& path) = 0;
  // What stands at `path` when it is neither missing nor a regular file, in words for a message
  // ("a symbolic link", "a FIFO", "a directory"...); a symbolic link is not followed. Empty for
  // a regular file or nothing.
  virtual std::string NotRegularFile(const std::string& path) = 0;
  // Why users other than root and the one the service runs as could add, remove or replace
  // entries of `folder` ("it is writable by every user (mode 0777)"...); empty when they cannot
  // (a sticky folder keeps each user's entries his own), when the folder cannot be examined,
  // or where the platform's rights are not such bits.
  virtual std::string OpenToOthers(const std::string& folder) = 0;
  // Names (not paths) of the regular, non-hidden files in `folder` whose name matches the
  // wildcard `pattern` ('*' any run, '?' one character, letters compared ignoring ASCII case).
  // A missing or unreadable folder lists nothing.
  virtual std::vector<std::string> ListFiles(const std::string& folder,
                                             const std::string& pattern) = 0;
  // When the entries of `folder` last changed (a file added, removed or renamed there); nothing
  // when the folder is missing or cannot be examined.
  virtual std::optional<FolderStamp> StampFolder(const std::string& folder) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // Gives the file `from` the permission bits `mode`, then renames it over `to` in one step, so
  // `to` is either the old file or the new one with its final mode, never a half-made one.
  // Both must be in the same folder. False when either step fails (`to` is then untouched).
  virtual bool RenameOver(const std::string& from, const std::string& to, unsigned mode) = 0;
  // Whole free bytes of the file system holding `path` (walking up to the nearest existing
  // folder); nothing when it cannot be measured, so a full volume (0) is told from a failure.
  virtual std::optional<uint64_t> FreeSpace(const std::string& path) = 0;
  // Bytes in the regular file at `path`; nothing when it is missing, not a regular file (a
  // symbolic link is not followed) or cannot be examined.
  virtual std::optional<uint64_t> FileSize(const std::string& path) = 0;
  virtual FileContent ReadFile(const std::string& path) = 0;
  // Opens the file for reading piece by piece, so a large file never has to fit in memory.
  virtual OpenedFile OpenFile(const std::string& path) = 0;
  // Replaces the file atomically: a temporary file in the same folder, flushed, then renamed
  // over the target, so a crash never leaves a torn file. `mode` is the new file's permission
  // bits. False when any step fails (the old file is then untouched). The caller holds the
  // target's WriterLockPath lock: temporaries of the same target that a killed writer left
  // behind are then nobody's and are removed, since they may hold secrets.
  // Made of BeginReplace, Write and Commit unless a file system has its own way.
  virtual bool WriteFileAtomic(const std::string& path, const std::string& data,
                               unsigned mode = 0644);
  // WriteFileAtomic for a content that comes piece by piece: the same temporary, flush and
  // rename, the same clean-up of stale temporaries under the caller's writer lock. nullptr when
  // the temporary cannot be made.
  virtual std::unique_ptr<FileReplacement> BeginReplace(const std::string& path, unsigned mode) = 0;
  // Appends `data` at the end of the existing file `path` in one write, only when the file is
  // `expected_size` bytes long, that is still as the caller last left it. A write that fails or
  // comes up short is undone by cutting the file back to `expected_size`: the file then holds
  // all of `data` or none of it. The bytes are the system's at once (a crash of the process
  // loses none of them) but reach the disk only with FlushFile. The caller holds the file's
  // WriterLockPath lock.
  virtual AppendResult AppendFile(const std::string& path, const std::string& data,
                                  uint64_t expected_size) = 0;
  // Waits until what was written to the file `path` is on the disk. False when the file cannot
  // be opened or the disk reports a failure.
  virtual bool FlushFile(const std::string& path) = 0;
  // Waits until this process holds the exclusive lock on the file `lock_path`, created with
  // `mode` when missing. nullptr when the file cannot be opened (or is not a regular file) or
  // locked.
  virtual std::unique_ptr<FileLock> LockFile(const std::string& lock_path, unsigned mode) = 0;
  // Takes the exclusive lock on `lock_path` (created with kLockFileMode) only when nobody holds
  // it, and then, never before, writes this process's id into the file, for a second instance
  // to name.
  virtual InstanceLock TryLockInstance(const std::string& lock_path) = 0;
};

// Folder, the platform's separator, name. The folder is used unchanged, so one that already ends
// in a separator gives a doubled one, which every file system here reads as a single one.
std::string JoinPath(const std::string& folder, const std::string& name);

// The file whose lock serialises the writers of `path`: a hidden companion in the same folder
// ("." + name + ".lock"). Not `path` itself: every write replaces that file by a rename, so a
// writer waiting on the old file's lock would go on with a file nobody reads any more.
std::string WriterLockPath(const std::string& path);

// Why a write of `path` may have been refused, for its message: "<entry> is a symbolic link, not
// a regular file" for the first of `path` and its writer lock that is something other than a
// regular file; empty when neither is.
std::string RefusedEntry(FileSystem& fs, const std::string& path);

// The hidden companion of `path` in its folder: "." + its name + `suffix`.
std::string HiddenCompanion(const std::string& path, const std::string& suffix);

// Wildcard match as the listing does it: '*' and '?', ASCII letters case-insensitive.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace ardenkeep

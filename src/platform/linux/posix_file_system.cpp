#include "platform/linux/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/temp_replacement.h"

namespace ardenkeep {
namespace {

// The backups hold every database's data: folders the service makes are its user's and group's.
constexpr mode_t kFolderMode = 0750;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What a stat mode is, in words for a message.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an entry of an unknown kind";
}

std::string NotRegular(mode_t mode) { return "it is " + KindOf(mode) + ", not a regular file"; }

// An open descriptor of a regular file, or why there is none.
struct RegularFile {
  int fd = -1;
  int error = 0;       // errno of the failed open; 0 when the open worked and the file was refused
  std::string reason;  // no descriptor: why, for a message
};

// Opens `path` the one way this service opens its files: a symbolic link there is not followed
// (whoever planted it would have the service, running as root, read or write where it points),
// a FIFO cannot hold the open (O_NONBLOCK), and anything but a regular file is refused, as the
// open descriptor shows it. With O_CREAT a file it makes gets `mode` whatever the umask; one
// that is already there keeps its own.
RegularFile OpenRegular(const std::string& path, int flags, mode_t mode = 0) {
  constexpr int kAlways = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  RegularFile file;
  bool created = false;
  if (flags & O_CREAT) {
    // O_EXCL creates nothing through a symbolic link, dangling or not.
    file.fd = ::open(path.c_str(), flags | O_EXCL | kAlways, mode);
    created = file.fd >= 0;
    if (file.fd < 0 && errno == EEXIST)
      file.fd = ::open(path.c_str(), (flags & ~O_CREAT) | kAlways);
  } else {
    file.fd = ::open(path.c_str(), flags | kAlways);
  }
  struct stat st {};
  if (file.fd < 0) {
    file.error = errno;
    // ELOOP for a symbolic link, ENXIO for a FIFO opened to write with no reader, and others
    // for devices and sockets: the entry itself says best what it is.
    file.reason = file.error != ENOENT && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)
                      ? NotRegular(st.st_mode)
                      : std::strerror(file.error);
    return file;
  }
  const bool examined = ::fstat(file.fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode) || (created && ::fchmod(file.fd, mode) != 0)) {
    file.reason = examined && !S_ISREG(st.st_mode) ? NotRegular(st.st_mode) : std::strerror(errno);
    ::close(file.fd);
    if (created) ::unlink(path.c_str());
    file.fd = -1;
  }
  return file;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Removes the temporaries of `path` that a killed writer left behind.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = TemporaryPrefix(path);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsTemporaryOf(name, prefix)) stale.push_back(name);
  }
  // Removed relative to the folder that was listed, whatever its path has come to mean since.
  for (const auto& name : stale) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  ::closedir(dir);
}

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }  // closing the last descriptor releases the lock
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

class PosixFileReader : public FileReader {
 public:
  explicit PosixFileReader(int fd) : fd_(fd) {}
  ~PosixFileReader() override { ::close(fd_); }
  PosixFileReader(const PosixFileReader&) = delete;
  PosixFileReader& operator=(const PosixFileReader&) = delete;

  bool Read(size_t max_bytes, std::string& chunk, std::string& error) override {
    chunk.resize(max_bytes);
    for (;;) {
      const ssize_t n = ::read(fd_, chunk.data(), max_bytes);
      if (n >= 0) {
        chunk.resize(static_cast<size_t>(n));
        return true;
      }
      if (errno == EINTR) continue;
      // A folder in the file's place opens fine and fails here, with EISDIR.
      error = std::strerror(errno);
      chunk.clear();
      return false;
    }
  }

 private:
  int fd_;
};

class PosixTemporaryFile : public TemporaryFile {
 public:
  PosixTemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixTemporaryFile() override { Close(); }
  PosixTemporaryFile(const PosixTemporaryFile&) = delete;
  PosixTemporaryFile& operator=(const PosixTemporaryFile&) = delete;

  bool Write(const std::string& data) override { return WriteAll(fd_, data); }
  bool FlushAndClose() override {
    const bool flushed = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return flushed && closed;
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool MoveOver(const std::string& target) override {
    return ::rename(path_.c_str(), target.c_str()) == 0;
  }
  void Remove() override { ::unlink(path_.c_str()); }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

bool PosixFileSystem::FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::CreateDirectories(const std::string& path) {
  // mkdir's mode passes through the umask, which may leave a folder open to everyone (0777
  // under umask 000): each folder made here is given its mode outright.
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(path)) {
    made /= part;
    if (::mkdir(made.c_str(), kFolderMode) == 0) ::chmod(made.c_str(), kFolderMode);
  }
  return DirectoryExists(path);
}

std::vector<std::string> PosixFileSystem::ListFiles(const std::string& folder,
                                                    const std::string& pattern) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden files are never listed
    if (!WildcardMatch(pattern, name)) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_REG) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<FolderStamp> PosixFileSystem::StampFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // The kernel stamps files from the real-time clock, so "now" comes from the same clock.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  constexpr int64_t kNs = 1'000'000'000;
  return FolderStamp{static_cast<int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
                     static_cast<int64_t>(now.tv_sec) * kNs + now.tv_nsec};
}

bool PosixFileSystem::RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixFileSystem::RenameOver(const std::string& from, const std::string& to, unsigned mode) {
  return ::chmod(from.c_str(), static_cast<mode_t>(mode)) == 0 &&
         ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<uint64_t> PosixFileSystem::FreeSpace(const std::string& path) {
  std::filesystem::path p = path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  std::error_code ec;
  while (!std::filesystem::exists(p, ec)) {
    if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
}

std::string PosixFileSystem::NotRegularFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  return KindOf(st.st_mode);
}

std::string PosixFileSystem::OpenToOthers(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "";
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return "it belongs to user id " + std::to_string(st.st_uid) +
           ", neither root nor the user the service runs as";
  // The sticky bit lets nobody remove or rename an entry of another user's, as in /tmp.
  if (st.st_mode & S_ISVTX) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  if (st.st_mode & S_IWOTH) return std::string("it is writable by every user (mode ") + mode + ")";
  if (st.st_mode & S_IWGRP) return std::string("it is writable by its group (mode ") + mode + ")";
  return "";
}

std::optional<uint64_t> PosixFileSystem::FileSize(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

FileContent PosixFileSystem::ReadFile(const std::string& path) {
  OpenedFile opened = OpenFile(path);
  FileContent content{opened.status, "", opened.error};
  if (!opened.reader) return content;
  std::string chunk;
  for (;;) {
    if (!opened.reader->Read(65536, chunk, content.error)) {
      content.status = FileContent::Status::kUnreadable;
      content.data.clear();
      break;
    }
    if (chunk.empty()) break;
    content.data += chunk;
  }
  return content;
}

OpenedFile PosixFileSystem::OpenFile(const std::string& path) {
  OpenedFile opened;
  const RegularFile file = OpenRegular(path, O_RDONLY);
  if (file.fd < 0) {
    opened.status =
        file.error == ENOENT ? FileContent::Status::kMissing : FileContent::Status::kUnreadable;
    opened.error = file.reason;
    return opened;
  }
  opened.status = FileContent::Status::kRead;
  opened.reader = std::make_unique<PosixFileReader>(file.fd);
  return opened;
}

std::unique_ptr<FileReplacement> PosixFileSystem::BeginReplace(const std::string& path,
                                                               unsigned mode) {
  RemoveStaleTemporaries(path);
  std::string temp =
      FolderOf(path) + "/" + TemporaryPrefix(path) + std::string(kTemporarySuffixLength, 'X');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return nullptr;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  return std::make_unique<TemporaryReplacement>(std::make_unique<PosixTemporaryFile>(fd, temp),
                                                path);
}

AppendResult PosixFileSystem::AppendFile(const std::string& path, const std::string& data,
                                         uint64_t expected_size) {
  const RegularFile file = OpenRegular(path, O_WRONLY | O_APPEND);
  if (file.fd < 0) return file.error == ENOENT ? AppendResult::kChanged : AppendResult::kFailed;
  const int fd = file.fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return AppendResult::kFailed;
  }
  if (static_cast<uint64_t>(st.st_size) != expected_size) {
    ::close(fd);
    return AppendResult::kChanged;
  }
  // One write: a reader sees the line whole or not at all, and a write that stops short (a full
  // disk, a file-size limit) is cut back below, so no half line is ever left behind.
  ssize_t n;
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(data.size());
  if (!ok) ::ftruncate(fd, static_cast<off_t>(expected_size));
  ok = ::close(fd) == 0 && ok;
  return ok ? AppendResult::kAppended : AppendResult::kFailed;
}

bool PosixFileSystem::FlushFile(const std::string& path) {
  const int fd = OpenRegular(path, O_RDONLY).fd;
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

std::unique_ptr<FileLock> PosixFileSystem::LockFile(const std::string& lock_path, unsigned mode) {
  const int fd = OpenRegular(lock_path, O_RDONLY | O_CREAT, static_cast<mode_t>(mode)).fd;
  if (fd < 0) return nullptr;
  // flock, not fcntl: an fcntl lock belongs to the process and is dropped when any descriptor of
  // the file is closed, which a second lock object in the same process would do.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return nullptr;
    }
  }
  return std::make_unique<PosixFileLock>(fd);
}

InstanceLock PosixFileSystem::TryLockInstance(const std::string& lock_path) {
  InstanceLock result;
  const RegularFile file = OpenRegular(lock_path, O_RDWR | O_CREAT, kLockFileMode);
  if (file.fd < 0) {
    result.error = file.reason;
    return result;
  }
  const int fd = file.fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      if (n > 0) result.holder.assign(buf, std::strcspn(buf, "\n"));
    } else {
      result.error = std::strerror(errno);
    }
    ::close(fd);
    return result;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    result.error = std::strerror(errno);
    ::close(fd);
    return result;
  }
  result.lock = std::make_unique<PosixFileLock>(fd);
  return result;
}

}  // namespace ardenkeep

#include "platform/windows/windows_file_system.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "platform/temp_replacement.h"
#include "platform/windows/wide_text.h"

namespace ardenkeep {
namespace {

size_t NameStart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? 0 : cut + 1;
}

std::string FolderOf(const std::string& path) {
  const size_t start = NameStart(path);
  return start == 0 ? std::string(".") : path.substr(0, start - 1);
}

// The "." companions (locks, temporaries) are hidden, as their names say on Linux.
DWORD AttributesFor(const std::string& path) {
  const size_t start = NameStart(path);
  return start < path.size() && path[start] == '.' ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
}

// A FILETIME (100 ns since 1601-01-01 UTC) in nanoseconds since 1970-01-01 UTC.
int64_t UnixNanoseconds(const FILETIME& time) {
  constexpr int64_t kEpochDifference = 116'444'736'000'000'000;  // 1601 to 1970, in 100 ns
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kEpochDifference) * 100;
}

DWORD Attributes(const std::string& path) { return ::GetFileAttributesW(Widen(path).c_str()); }

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

HANDLE OpenShared(const std::string& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(Widen(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       AttributesFor(path), nullptr);
}

bool WriteAll(HANDLE file, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(file, data.data() + done, chunk, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

// A mode that gives nothing to group and others (the settings file's 0600) marks a file that only
// the service and its administrators may read. Windows has no such bits: the file gets an access
// list of its own instead, full control for SYSTEM (the service's LocalSystem account) and the
// Administrators, and nobody else. It is protected, so nothing the folder passes down to its
// entries, such as the Users' read right under a program folder, reaches it.
bool PrivateMode(unsigned mode) { return (mode & 077) == 0; }

class PrivateSecurity {
 public:
  PrivateSecurity() {
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor_, nullptr))
      descriptor_ = nullptr;
  }
  ~PrivateSecurity() { ::LocalFree(descriptor_); }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  // For CreateFileW: the new file carries this list from its first moment.
  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }
  // Puts this list on an existing file in place of what it had. The descriptor's own protection
  // goes with it: this low-level call passes it as it is and merges nothing from the folder.
  bool ApplyTo(const std::string& path) const {
    return ::SetFileSecurityW(Widen(path).c_str(), DACL_SECURITY_INFORMATION, descriptor_);
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// A hidden temporary renamed over its target would hide the target: it becomes a plain file
// first. Then one rename, replacing what is there.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  const std::wstring wide_from = Widen(from);
  return ::SetFileAttributesW(wide_from.c_str(), FILE_ATTRIBUTE_NORMAL) &&
         ::MoveFileExW(wide_from.c_str(), Widen(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Removes the temporaries of `path` that a killed writer left behind.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = TemporaryPrefix(path);
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(Widen(folder + "\\" + prefix + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> stale;
  do {
    const std::string name = Narrow(found.cFileName);
    if (IsTemporaryOf(name, prefix)) stale.push_back(name);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  for (const auto& name : stale) ::DeleteFileW(Widen(folder + "\\" + name).c_str());
}

// Byte-range locks on Windows are mandatory: a locked range cannot be read through another
// handle. The range sits far past any content, so the instance lock's process id stays readable.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool Lock(HANDLE file, bool wait) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return ::LockFileEx(file, flags, 0, 1, 0, &at);
}

class WindowsFileLock : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE file) : file_(file) {}
  // Closing the handle releases its lock; so does the process's end, however it ends.
  ~WindowsFileLock() override { ::CloseHandle(file_); }
  WindowsFileLock(const WindowsFileLock&) = delete;
  WindowsFileLock& operator=(const WindowsFileLock&) = delete;

 private:
  HANDLE file_;
};

class WindowsFileReader : public FileReader {
 public:
  explicit WindowsFileReader(HANDLE file) : file_(file) {}
  bool Read(size_t max_bytes, std::string& chunk, std::string& error) override {
    chunk.resize(std::min<size_t>(max_bytes, 1 << 20));
    DWORD n = 0;
    if (!::ReadFile(file_.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
      error = SystemMessage(::GetLastError());
      chunk.clear();
      return false;
    }
    chunk.resize(n);
    return true;
  }

 private:
  Handle file_;
};

class WindowsTemporaryFile : public TemporaryFile {
 public:
  WindowsTemporaryFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}

  bool Write(const std::string& data) override { return WriteAll(file_.get(), data); }
  bool FlushAndClose() override {
    const bool flushed = ::FlushFileBuffers(file_.get());
    ::CloseHandle(file_.release());
    return flushed;
  }
  void Close() override {
    if (file_.valid()) ::CloseHandle(file_.release());
  }
  bool MoveOver(const std::string& target) override { return MoveIntoPlace(path_, target); }
  void Remove() override { ::DeleteFileW(Widen(path_).c_str()); }

 private:
  Handle file_;
  std::string path_;
};

}  // namespace

std::string DriveRoot(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  const auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
    size_t end = path.find_first_of("\\/", 2);                               // after the server
    if (end != std::string::npos) end = path.find_first_of("\\/", end + 1);  // after the share
    return (end == std::string::npos ? path : path.substr(0, end)) + "\\";
  }
  return {};
}

bool WindowsFileSystem::FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WindowsFileSystem::DirectoryExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WindowsFileSystem::CreateDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(Widen(path)), ec);
  return DirectoryExists(path);
}

// Every entry is matched by WildcardMatch on its long name: FindFirstFileW's own matching also
// tries the short 8.3 alias, so "*.ful" would list "x.fulx" too.
std::vector<std::string> WindowsFileSystem::ListFiles(const std::string& folder,
                                                      const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileExW(Widen(folder + "\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  constexpr DWORD kNotListed =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  do {
    if (found.dwFileAttributes & kNotListed) continue;
    const std::string name = Narrow(found.cFileName);
    if (WildcardMatch(pattern, name)) names.push_back(name);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return names;
}

std::optional<FolderStamp> WindowsFileSystem::StampFolder(const std::string& folder) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Widen(folder).c_str(), GetFileExInfoStandard, &data) ||
      !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  // A folder's last-write time changes when an entry is added, removed or renamed in it; "now"
  // comes from the system time the file system stamps with.
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return FolderStamp{UnixNanoseconds(data.ftLastWriteTime), UnixNanoseconds(now)};
}

bool WindowsFileSystem::RemoveFile(const std::string& path) {
  return ::DeleteFileW(Widen(path).c_str());
}

bool WindowsFileSystem::RenameOver(const std::string& from, const std::string& to, unsigned mode) {
  if (PrivateMode(mode) && !PrivateSecurity().ApplyTo(from)) return false;
  return MoveIntoPlace(from, to);
}

std::optional<uint64_t> WindowsFileSystem::FreeSpace(const std::string& path) {
  const std::string root = DriveRoot(path);
  ULARGE_INTEGER available, total, free;
  if (!::GetDiskFreeSpaceExW(root.empty() ? nullptr : Widen(root).c_str(), &available, &total,
                             &free))
    return std::nullopt;
  return free.QuadPart;
}

std::string WindowsFileSystem::NotRegularFile(const std::string& path) {
  // The attributes are the entry's own: a reparse point is not followed here.
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a reparse point (a symbolic link)";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a directory";
  return "";
}

std::optional<uint64_t> WindowsFileSystem::FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

OpenedFile WindowsFileSystem::OpenFile(const std::string& path) {
  OpenedFile opened;
  HANDLE file = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    opened.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                        ? FileContent::Status::kMissing
                        : FileContent::Status::kUnreadable;
    opened.error = SystemMessage(error);
    return opened;
  }
  opened.status = FileContent::Status::kRead;
  opened.reader = std::make_unique<WindowsFileReader>(file);
  return opened;
}

FileContent WindowsFileSystem::ReadFile(const std::string& path) {
  FileContent content;
  Handle file(OpenShared(path, GENERIC_READ, OPEN_EXISTING));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    content.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                         ? FileContent::Status::kMissing
                         : FileContent::Status::kUnreadable;
    content.error = SystemMessage(error);
    return content;
  }
  content.status = FileContent::Status::kRead;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      content.status = FileContent::Status::kUnreadable;
      content.error = SystemMessage(::GetLastError());
      content.data.clear();
      break;
    }
    if (n == 0) break;
    content.data.append(buf, n);
  }
  return content;
}

std::unique_ptr<FileReplacement> WindowsFileSystem::BeginReplace(const std::string& path,
                                                                 unsigned mode) {
  RemoveStaleTemporaries(path);
  // The temporary is made with the target's final access list, so the content is never readable
  // by more users than the target allows, not even between its creation and the rename (which
  // keeps the file's own list).
  PrivateSecurity security;
  if (PrivateMode(mode) && !security.valid()) return nullptr;
  SECURITY_ATTRIBUTES* const attributes = PrivateMode(mode) ? security.attributes() : nullptr;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = FolderOf(path) + "\\" + TemporaryPrefix(path);
    for (size_t i = 0; i < kTemporarySuffixLength; ++i) temp += kLetters[random() % 36];
    HANDLE file = ::CreateFileW(Widen(temp).c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return std::make_unique<TemporaryReplacement>(
          std::make_unique<WindowsTemporaryFile>(file, temp), path);
    if (::GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

AppendResult WindowsFileSystem::AppendFile(const std::string& path, const std::string& data,
                                           uint64_t expected_size) {
  Handle file(OpenShared(path, GENERIC_WRITE, OPEN_EXISTING));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? AppendResult::kChanged
                                                                          : AppendResult::kFailed;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) return AppendResult::kFailed;
  if (static_cast<uint64_t>(size.QuadPart) != expected_size) return AppendResult::kChanged;
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(file.get(), end, nullptr, FILE_END)) return AppendResult::kFailed;
  // A write that stops short (a full disk) is cut back to the old end, so no half line is ever
  // left behind.
  if (WriteAll(file.get(), data)) return AppendResult::kAppended;
  ::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN);
  ::SetEndOfFile(file.get());
  return AppendResult::kFailed;
}

bool WindowsFileSystem::FlushFile(const std::string& path) {
  Handle file(OpenShared(path, GENERIC_WRITE, OPEN_EXISTING));
  return file.valid() && ::FlushFileBuffers(file.get());
}

std::unique_ptr<FileLock> WindowsFileSystem::LockFile(const std::string& lock_path, unsigned) {
  Handle file(OpenShared(lock_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
  if (!file.valid() || !Lock(file.get(), true)) return nullptr;
  return std::make_unique<WindowsFileLock>(file.release());
}

InstanceLock WindowsFileSystem::TryLockInstance(const std::string& lock_path) {
  InstanceLock result;
  Handle file(OpenShared(lock_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
  if (!file.valid()) {
    result.error = SystemMessage(::GetLastError());
    return result;
  }
  if (!Lock(file.get(), false)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION) {
      char buf[32] = {};
      DWORD n = 0;
      if (::ReadFile(file.get(), buf, sizeof buf - 1, &n, nullptr) && n > 0)
        result.holder.assign(buf, std::strcspn(buf, "\r\n"));
    } else {
      result.error = SystemMessage(error);
    }
    return result;
  }
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\n";
  if (!::SetEndOfFile(file.get()) || !WriteAll(file.get(), pid)) {
    result.error = SystemMessage(::GetLastError());
    return result;
  }
  result.lock = std::make_unique<WindowsFileLock>(file.release());
  return result;
}

}  // namespace ardenkeep

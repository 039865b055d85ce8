#include "app/plan/dry_run_file_system.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace ardenkeep {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSeparator = '/';
bool IsSeparator(char c) { return c == '/'; }
#endif

// One spelling per path: JoinPath keeps a separator the folder ends in, so the same file
// reaches us as "b/x" and "b//x", and the same folder as "b" and "b/"; Windows takes "\" and
// "/" alike.
std::string Key(const std::string& path) {
  std::string key;
  for (const char c : path) {
    if (!IsSeparator(c)) {
      key += c;
    } else if (key.empty() || key.back() != kSeparator) {
      key += kSeparator;
    }
  }
  if (key.size() > 1 && key.back() == kSeparator) key.pop_back();
  return key;
}

// Folder and name of a path (a key).
std::pair<std::string, std::string> SplitKey(const std::string& key) {
  const size_t slash = key.rfind(kSeparator);
  if (slash == std::string::npos) return {"", key};
  return {Key(key.substr(0, slash + 1)), key.substr(slash + 1)};
}

class MemoryReader : public FileReader {
 public:
  explicit MemoryReader(std::string data) : data_(std::move(data)) {}
  bool Read(size_t max_bytes, std::string& chunk, std::string&) override {
    chunk = data_.substr(std::min(at_, data_.size()), max_bytes);
    at_ += chunk.size();
    return true;
  }

 private:
  std::string data_;
  size_t at_ = 0;
};

// Collects the new content and hands it to `commit` in one piece, as the rename would.
class MemoryReplacement : public FileReplacement {
 public:
  explicit MemoryReplacement(std::function<void(std::string)> commit)
      : commit_(std::move(commit)) {}
  bool Write(const std::string& data) override {
    data_ += data;
    return true;
  }
  bool Commit() override {
    commit_(std::move(data_));
    return true;
  }

 private:
  std::function<void(std::string)> commit_;
  std::string data_;
};

}  // namespace

void DryRunFileSystem::AddFile(const std::string& path) { WriteFileAtomic(path, "", 0644); }

std::vector<std::string> DryRunFileSystem::TakeDeleted() {
  std::vector<std::string> taken;
  taken.swap(deleted_since_);
  return taken;
}

bool DryRunFileSystem::FileExists(const std::string& path) {
  if (written_.contains(Key(path))) return true;
  return !deleted_.contains(Key(path)) && real_.FileExists(path);
}

bool DryRunFileSystem::DirectoryExists(const std::string& path) {
  return folders_.contains(Key(path)) || real_.DirectoryExists(path);
}

bool DryRunFileSystem::CreateDirectories(const std::string& path) {
  folders_.insert(Key(path));
  return true;
}

std::vector<std::string> DryRunFileSystem::ListFiles(const std::string& folder,
                                                     const std::string& pattern) {
  std::vector<std::string> names = real_.ListFiles(folder, pattern);
  const std::string key = Key(folder);
  for (const auto& [path, content] : written_) {
    const auto [in, name] = SplitKey(path);
    if (in == key && !name.empty() && name[0] != '.' && WildcardMatch(pattern, name))
      names.push_back(name);
  }
  // The real listing comes in the directory's own order; the plan's lines must not depend on it.
  // Sorted, a file both on disk and written appears once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::set<std::string> gone;
  for (const std::string& path : deleted_) {
    const auto [in, name] = SplitKey(path);
    if (in == key && !written_.contains(path)) gone.insert(name);
  }
  if (!gone.empty())
    std::erase_if(names, [&](const std::string& name) { return gone.contains(name); });
  return names;
}

std::optional<FolderStamp> DryRunFileSystem::StampFolder(const std::string& folder) {
  // The real folder's stamp cannot tell the plan's own changes, which are only in memory: a
  // folder the plan changed has no stamp, so whoever lists it lists it again every time.
  const std::string key = Key(folder);
  const auto in_folder = [&](const std::string& path) { return SplitKey(path).first == key; };
  if (std::ranges::any_of(written_, [&](const auto& entry) { return in_folder(entry.first); }) ||
      std::ranges::any_of(deleted_, in_folder))
    return std::nullopt;
  return real_.StampFolder(folder);
}

bool DryRunFileSystem::RemoveFile(const std::string& path) {
  if (!FileExists(path)) return false;
  written_.erase(Key(path));
  if (real_.FileExists(path)) deleted_.insert(Key(path));
  deleted_since_.push_back(path);
  return true;
}

bool DryRunFileSystem::RenameOver(const std::string& from, const std::string& to, unsigned mode) {
  const FileContent content = ReadFile(from);
  if (content.status != FileContent::Status::kRead) return false;
  WriteFileAtomic(to, content.data, mode);
  written_.erase(Key(from));
  if (real_.FileExists(from)) deleted_.insert(Key(from));
  return true;
}

std::optional<uint64_t> DryRunFileSystem::FreeSpace(const std::string& path) {
  return real_.FreeSpace(path);
}

std::string DryRunFileSystem::NotRegularFile(const std::string& path) {
  const std::string key = Key(path);
  if (written_.contains(key) || deleted_.contains(key)) return "";
  return real_.NotRegularFile(path);
}

std::optional<uint64_t> DryRunFileSystem::FileSize(const std::string& path) {
  if (const auto it = written_.find(Key(path)); it != written_.end()) return it->second.size();
  if (deleted_.contains(Key(path))) return std::nullopt;
  return real_.FileSize(path);
}

FileContent DryRunFileSystem::ReadFile(const std::string& path) {
  if (const auto it = written_.find(Key(path)); it != written_.end())
    return {FileContent::Status::kRead, it->second, ""};
  if (deleted_.contains(Key(path))) return {};
  return real_.ReadFile(path);
}

OpenedFile DryRunFileSystem::OpenFile(const std::string& path) {
  if (const auto it = written_.find(Key(path)); it != written_.end())
    return {FileContent::Status::kRead, std::make_unique<MemoryReader>(it->second), ""};
  if (deleted_.contains(Key(path))) return {};
  return real_.OpenFile(path);
}

std::unique_ptr<FileReplacement> DryRunFileSystem::BeginReplace(const std::string& path,
                                                                unsigned /*mode*/) {
  return std::make_unique<MemoryReplacement>(
      [this, key = Key(path)](std::string data) { written_[key] = std::move(data); });
}

AppendResult DryRunFileSystem::AppendFile(const std::string& path, const std::string& data,
                                          uint64_t expected_size) {
  if (const auto it = written_.find(Key(path)); it != written_.end()) {
    if (it->second.size() != expected_size) return AppendResult::kChanged;
    it->second += data;
    return AppendResult::kAppended;
  }
  const FileContent current = ReadFile(path);
  if (current.status != FileContent::Status::kRead || current.data.size() != expected_size)
    return current.status == FileContent::Status::kUnreadable ? AppendResult::kFailed
                                                              : AppendResult::kChanged;
  written_[Key(path)] = current.data + data;
  return AppendResult::kAppended;
}

bool DryRunFileSystem::WriteFileAtomic(const std::string& path, const std::string& data,
                                       unsigned /*mode*/) {
  written_[Key(path)] = data;
  return true;
}

std::unique_ptr<FileLock> DryRunFileSystem::LockFile(const std::string& /*lock_path*/,
                                                     unsigned /*mode*/) {
  return std::make_unique<FileLock>();
}

InstanceLock DryRunFileSystem::TryLockInstance(const std::string& /*lock_path*/) {
  return InstanceLock{std::make_unique<FileLock>(), "", ""};
}

}  // namespace ardenkeep

/*
 * Holds the platform-independent helpers of the file-system port: joining paths, naming hidden
 * companion files such as the writer lock, the default atomic write built from BeginReplace, the
 * message for a refused write, and the case-insensitive wildcard matcher the listings use.
 */
#include "common/file_system.h"

namespace ardenkeep {

std::string JoinPath(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  return folder + "\\" + name;
#else
  return folder + "/" + name;
#endif
}

std::string HiddenCompanion(const std::string& path, const std::string& suffix) {
#ifdef _WIN32
  // On Windows either slash separates, so the last of both is taken.
  const size_t cut = path.find_last_of("\\/");
#else
  const size_t cut = path.find_last_of('/');
#endif
  // With no separator the whole path is the name. For example, "/var/a/state.ini" with ".lock"
  // gives "/var/a/.state.ini.lock".
  const size_t name_at = cut == std::string::npos ? 0 : cut + 1;
  return path.substr(0, name_at) + "." + path.substr(name_at) + suffix;
}

bool FileSystem::WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
  const auto replacement = BeginReplace(path, mode);
  // The checks short-circuit: a failed Write skips Commit, and the dropped replacement then
  // removes its temporary, leaving the target untouched.
  return replacement && replacement->Write(data) && replacement->Commit();
}

std::string WriterLockPath(const std::string& path) { return HiddenCompanion(path, ".lock"); }

std::string RefusedEntry(FileSystem& fs, const std::string& path) {
  // The path is checked before its lock, so the message names the path when both are wrong.
  for (const std::string& entry : {path, WriterLockPath(path)}) {
    const std::string kind = fs.NotRegularFile(entry);
    if (!kind.empty()) return entry + " is " + kind + ", not a regular file";
  }
  return "";
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  // Iterative matcher with one backtrack point for the last '*': linear for the patterns used.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    // Only ASCII letters are folded to upper case; other bytes must match exactly.
    if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace ardenkeep

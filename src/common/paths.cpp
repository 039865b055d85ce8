/*
 * Path helpers that work on strings alone, with Windows or POSIX branches chosen at compile time;
 * nothing here touches the disk. AbsoluteAgainst returns an absolute path unchanged. Otherwise it
 * joins the path to the folder and passes the result through WithoutDotSteps, with the root length
 * RootLength finds on Windows, or zero on POSIX, kept untouched.
 */
#include "common/paths.h"

namespace ardenkeep {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool StartsWithDrive(const std::string& path) {
  return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}
// Where a path's root ends: "X:" or "\\server\share"; 0 when it has none.
size_t RootLength(const std::string& path) {
  if (StartsWithDrive(path)) return 2;
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  size_t at = path.find_first_of("\\/", 2);  // after the server
  if (at == std::string::npos) return path.size();
  at = path.find_first_of("\\/", at + 1);  // after the share
  return at == std::string::npos ? path.size() : at;
}
#else
constexpr char kSeparator = '/';
bool IsSeparator(char c) { return c == '/'; }
#endif

// An absolute path without "." steps and doubled separators (a trailing separator stays).
// ".." stays: taking it out would be wrong where a step is a link.
std::string WithoutDotSteps(const std::string& path, size_t root_length) {
  std::string out = path.substr(0, root_length);
  // A step runs up to the next separator. Empty steps from doubled separators and "." steps add
  // nothing, and at = end + 1 skips past the separator.
  for (size_t at = root_length; at < path.size();) {
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string step = path.substr(at, end - at);
    if (!step.empty() && step != ".") out += kSeparator + step;
    at = end + 1;
  }
  // Example: "/srv/ak//./backup/./daily/" becomes "/srv/ak/backup/daily/". A root left with no
  // steps, such as "C:", gets a separator.
  if (out.size() == root_length || IsSeparator(path.back())) out += kSeparator;
  return out;
}

}  // namespace

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  if (StartsWithDrive(path)) return path.size() >= 3 && IsSeparator(path[2]);
  // A UNC path needs "\\" followed by a non-separator, the server name.
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
#else
  return !path.empty() && path[0] == '/';
#endif
}

std::string AbsoluteAgainst(const std::string& folder, const std::string& path) {
  if (IsAbsolutePath(path)) return path;
#ifdef _WIN32
  // "D:x" is taken in the root of D:, giving "D:\x".
  if (StartsWithDrive(path)) return WithoutDotSteps(path.substr(0, 2) + "\\" + path.substr(2), 2);
  const size_t root = RootLength(folder);
  if (!path.empty() && IsSeparator(path[0]))
    return WithoutDotSteps(folder.substr(0, root) + path, root);
  return WithoutDotSteps(folder + "\\" + path, root);
#else
  return WithoutDotSteps(folder + "/" + path, 0);
#endif
}

std::string InPlatformForm(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (IsSeparator(c)) c = kSeparator;
  return out;
}

std::string VolumeRoot(const std::string& path) {
#ifdef _WIN32
  const size_t root = RootLength(path);
  // A drive followed by a name, as in "D:x", gives no volume root.
  if (root == 0 || (root == 2 && path.size() > 2 && !IsSeparator(path[2]))) return {};
  return path.substr(0, root) + "\\";
#else
  return IsAbsolutePath(path) ? "/" : "";
#endif
}

std::string FileNameOf(const std::string& path) {
  size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1])) --at;
  return path.substr(at);
}

}  // namespace ardenkeep

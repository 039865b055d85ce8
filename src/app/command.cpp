/*
 * Works out the home folder every command runs in and reads the default password once per process.
 * HomeFolder falls back to the executable's folder without --home. Otherwise it makes the option
 * absolute against the current folder, adds a separator and checks that the folder exists.
 * DefaultPassword keeps the value in a function-local static, so only the first call takes it.
 */
#include "app/command.h"

#include <iostream>

#include "common/file_system.h"
#include "common/paths.h"
#include "platform/platform.h"

namespace ardenkeep {
namespace {

bool EndsInSeparator(const std::string& path) {
#ifdef _WIN32
  return path.back() == '\\' || path.back() == '/';
#else
  return path.back() == '/';
#endif
}

}  // namespace

std::string HomeFolder(const std::string& home_option, bool may_be_missing) {
  if (home_option.empty()) return Platform().ExecutableFolder();
  const std::string current = Platform().CurrentFolder();
  if (!IsAbsolutePath(home_option) && current.empty()) {
    std::cerr << "ardenkeep: --home " << home_option
              << " is relative and the current folder cannot be told\n";
    return {};
  }
  std::string home = AbsoluteAgainst(current, home_option);
  // Joining an empty name ends the path in the separator, so callers can append file names
  // directly.
  if (!EndsInSeparator(home)) home = JoinPath(home, "");
  if (!may_be_missing && !Platform().MakeFileSystem()->DirectoryExists(home)) {
    std::cerr << "ardenkeep: --home " << home_option << ": no such folder\n";
    return {};
  }
  return home;
}

std::string DefaultPassword() {
  static const std::string password = Platform().TakeEnvironmentValue("ARDENKEEP_DEFAULT_PASSWORD");
  return password;
}

}  // namespace ardenkeep

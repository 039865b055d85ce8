#pragma once

// What the end-to-end tests share: running the real ardenkeep binary in a temp home folder,
// with its settings written the way an administrator's `config set` would.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep::e2e {

struct RunResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string err;  // everything it wrote to stderr
};

// Starts `command` (its first word looked up in PATH unless it holds a "/"), stderr into
// `stderr_path`, without waiting for it; the process id, or -1 when it could not be started.
int Spawn(const std::vector<std::string>& command, const std::string& stderr_path);
// Waits for a process of Spawn; bounded by the tests' own time-out.
RunResult Wait(int pid, const std::string& stderr_path);

// The ardenkeep binary under test, then `args`.
std::vector<std::string> ArdenkeepCommand(const std::vector<std::string>& args);

// Runs the binary with `args`, stderr captured in `stderr_path`; bounded by the tests' own
// time-out.
RunResult RunArdenkeep(const std::vector<std::string>& args, const std::string& stderr_path);

class EndToEnd : public ::testing::Test {
 protected:
  // Name "127.0.0.1,<sql_port>", login sa/standin, DBPath in the home folder, and `more` in
  // section Ardenkeep.
  void Configure(int sql_port, const std::vector<std::pair<std::string, std::string>>& more);
  // `run --home <home> --once --now <now>`.
  RunResult Run(const std::string& now);
  // Ardenkeep.Log as UTF-8.
  std::string LogFile() const;
  // Names in the home folder's backup/, sorted.
  std::vector<std::string> BackupFiles() const;

  testing::TempDir home;
  PosixFileSystem files;
  SettingsFile settings{files, home.dir()};
};

}  // namespace ardenkeep::e2e

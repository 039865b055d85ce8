#pragma once

// What the end-to-end tests share: running the real ardenkeep binary in a temp home folder,
// with its settings written the way an administrator's `config set` would.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep::e2e {

struct RunResult {
  int status = -1;          // exit status; -1 when it did not exit normally
  int signal = 0;           // the signal that ended it, 0 when it exited
  std::string err;          // everything it wrote to stderr
  long peak_memory_kb = 0;  // its largest resident set (0 when it was not waited for)
};

// How to launch the binary, besides its arguments.
struct Launch {
  std::vector<std::string> env;     // "NAME=value" entries on top of this process's environment
  bool stderr_reader_gone = false;  // stderr a pipe whose reader has closed, not the file
  std::vector<std::string> prefix;  // words that run the binary (e.g. "setpriv", ...), looked up
                                    // in PATH; empty: the binary runs directly
  std::string stdout_path;          // file that takes stdout; empty: this process's stdout
  std::string stdin_path;           // file that gives stdin; empty: this process's stdin
  std::string cwd;                  // folder it runs in; empty: this process's
};

// Runs the binary with `args`, stderr captured in `stderr_path`; bounded by the tests' own
// time-out.
RunResult RunArdenkeep(const std::vector<std::string>& args, const std::string& stderr_path,
                       const Launch& launch = {});

// The binary running in the background (a long-running `run`, say). The destructor kills it
// (SIGKILL) when it is still running.
class ArdenkeepProcess {
 public:
  ArdenkeepProcess(const std::vector<std::string>& args, std::string stderr_path,
                   const Launch& launch = {});
  ~ArdenkeepProcess();
  ArdenkeepProcess(const ArdenkeepProcess&) = delete;
  ArdenkeepProcess& operator=(const ArdenkeepProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int signal_number) const;
  // Waits for it to end, at most `limit`; after that it is killed and the result says so
  // (status -1, signal SIGKILL).
  RunResult Wait(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

 private:
  pid_t pid_ = -1;
  std::string stderr_path_;
};

// Asks `done` every 50 ms until it holds or `limit` has passed; its last answer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A port nothing listens on (a stand-in's, after it stopped): a server that is down and says so
// at once.
int ClosedPort();

class EndToEnd : public ::testing::Test {
 protected:
  // Name "127.0.0.1,<sql_port>", login sa/standin, DBPath in the home folder, and `more` in
  // section Ardenkeep.
  void Configure(int sql_port, const std::vector<std::pair<std::string, std::string>>& more);
  // `run --home <home> --once --now <now>`.
  RunResult Run(const std::string& now, const Launch& launch = {});
  // Run with stderr taken for the journal's stream, as systemd hands it over: JOURNAL_STREAM
  // names the device and inode of stderr.
  RunResult RunUnderJournal(const std::string& now, Launch launch = {});
  // `config --home <home> set <key> <value>`: a setting changed as an administrator does.
  RunResult ConfigSet(const std::string& key, const std::string& value);
  // Ardenkeep.Log as UTF-8.
  std::string LogFile() const;
  // Names in the home folder's backup/, sorted.
  std::vector<std::string> BackupFiles() const;
  // The stand-in's `[server]` section with its clock in a file of the home folder, so that its
  // backups carry the days the runs pretend; ServerClock sets that clock ("yyyy-mm-dd hh:mm").
  std::string ServerClockSection() const;
  void ServerClock(const std::string& time) const;

  fakes::TempDir home;
  PosixFileSystem files;
  SettingsFile settings{files, home.dir()};
};

}  // namespace ardenkeep::e2e

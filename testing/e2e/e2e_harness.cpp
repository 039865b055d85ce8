/*
 * Starts the ardenkeep binary with posix_spawnp, its stderr sent to a file or to a pipe whose
 * reader has already closed, with optional stdout, stdin and working folder, and an environment
 * built from this process's. Wait either blocks in wait4 or polls it with WNOHANG through
 * WaitUntil, kills with SIGKILL once the limit has passed, and turns the wait status, peak memory
 * and the stderr file into a RunResult. The EndToEnd helpers write settings the way an
 * administrator would and build the `run` and `config` command lines that go through RunArdenkeep.
 */
#include "testing/e2e/e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/text_codec.h"
#include "testing/sqlserver-standin/standin_process.h"

extern char** environ;

namespace ardenkeep::e2e {

namespace fs = std::filesystem;

namespace {

// This process's environment with `extra` on top (an extra entry replaces one of its name).
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=' so that an extra "PATH=/x" replaces "PATH=/usr/bin" but not
    // "PATHEXT=.."; an entry with no '=' gets an empty name, which any extra entry starts with, so
    // it is dropped whenever extras are given.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(extra.begin(), extra.end(),
                     [&](const std::string& x) { return x.starts_with(name); }))
      env.push_back(entry);
  }
  // Extras go in after the inherited entries, so their values are the ones the child sees.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers point into `words`, so `words` must outlive the result and must not grow; the
// trailing nullptr ends argv and envp as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

RunResult Outcome(int status, const std::string& stderr_path, long peak_memory_kb = 0) {
  RunResult result;
  result.peak_memory_kb = peak_memory_kb;
  // A status stays -1 when the child was killed, and signal stays 0 when it exited, so exactly one
  // of them describes the end.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.err = fakes::ReadWholeFile(stderr_path);
  return result;
}

}  // namespace

ArdenkeepProcess::ArdenkeepProcess(const std::vector<std::string>& args, std::string stderr_path,
                                   const Launch& launch)
    : stderr_path_(std::move(stderr_path)) {
  // With a prefix, posix_spawnp looks up the prefix's first word in PATH and the binary becomes
  // one of its arguments.
  std::vector<std::string> words = launch.prefix;
  words.push_back(ARDENKEEP_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> env = Environment(launch.env);
  std::vector<char*> argv = Pointers(words), envp = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of the child except through the dup2 onto fd 2, so once the read
  // end is closed the child's stderr writes find no reader; the empty file gives Outcome an empty
  // err to read. If pipe2 fails, stderr falls back to the file.
  if (launch.stderr_reader_gone && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    ::close(pipe_fds[0]);  // the reader is gone before the first write
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    fakes::WriteWholeFile(stderr_path_, "");
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (!launch.stdout_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, launch.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!launch.stdin_path.empty())
    posix_spawn_file_actions_addopen(&actions, 0, launch.stdin_path.c_str(), O_RDONLY, 0);
  if (!launch.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
  // On failure pid_ stays -1, so Wait reports status -1 and the destructor kills nothing.
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
}

ArdenkeepProcess::~ArdenkeepProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void ArdenkeepProcess::Signal(int signal_number) const {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

RunResult ArdenkeepProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return Outcome(-1, stderr_path_);
  int status = 0;
  rusage usage{};
  // Adding the max duration to steady_clock::now() in WaitUntil would overflow, so an unbounded
  // wait blocks in wait4 instead.
  if (limit == std::chrono::milliseconds::max()) {
    ::wait4(pid_, &status, 0, &usage);
  } else if (!WaitUntil([&] { return ::wait4(pid_, &status, WNOHANG, &usage) == pid_; }, limit)) {
    ::kill(pid_, SIGKILL);
    ::wait4(pid_, &status, 0, &usage);
  }
  // The process is reaped, so the destructor must not signal a pid that may be reused.
  pid_ = -1;
  return Outcome(status, stderr_path_, usage.ru_maxrss);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // done is asked before the clock, so even a zero limit gets one answer.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

RunResult RunArdenkeep(const std::vector<std::string>& args, const std::string& stderr_path,
                       const Launch& launch) {
  return ArdenkeepProcess(args, stderr_path, launch).Wait();
}

int ClosedPort() {
  standin::StandinProcess sql;
  return sql.port();
}

void EndToEnd::Configure(int sql_port,
                         const std::vector<std::pair<std::string, std::string>>& more) {
  settings.Write("DBServer", "Name", "127.0.0.1," + std::to_string(sql_port));
  settings.Write("DBServer", "ID", "sa");
  settings.Write("DBServer", "Password", "standin");
  settings.Write("DBServer", "DBPath", home.File("data"));
  for (const auto& [key, value] : more) settings.Write("Ardenkeep", key, value);
}

RunResult EndToEnd::Run(const std::string& now, const Launch& launch) {
  return RunArdenkeep({"run", "--home", home.dir(), "--once", "--now", now},
                      home.File("stderr.txt"), launch);
}

// The file is created first so stat can give its device and inode; the child's O_TRUNC open of the
// same path keeps that inode, so JOURNAL_STREAM matches its fd 2.
RunResult EndToEnd::RunUnderJournal(const std::string& now, Launch launch) {
  const std::string path = home.File("stderr.txt");
  fakes::WriteWholeFile(path, "");
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  launch.env.push_back("JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" +
                       std::to_string(st.st_ino));
  return Run(now, launch);
}

RunResult EndToEnd::ConfigSet(const std::string& key, const std::string& value) {
  return RunArdenkeep({"config", "--home", home.dir(), "set", key, value},
                      home.File("config-stderr.txt"));
}

std::string EndToEnd::LogFile() const {
  // The log is written in CP949 and is converted so tests can search it with UTF-8 literals.
  return Cp949ToUtf8(fakes::ReadWholeFile(home.File("Ardenkeep.Log")));
}

std::vector<std::string> EndToEnd::BackupFiles() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.File("backup")))
    names.push_back(e.path().filename().string());
  // directory_iterator yields names in no set order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string EndToEnd::ServerClockSection() const {
  return "[server]\nclock_file = " + home.File("server-clock") + "\n";
}

void EndToEnd::ServerClock(const std::string& time) const {
  // Seconds are appended: "2024-03-15 09:00" becomes "2024-03-15 09:00:00".
  fakes::WriteWholeFile(home.File("server-clock"), time + ":00");
}

}  // namespace ardenkeep::e2e

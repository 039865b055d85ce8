/*
 * Runs the ardenkeep binary as a separate process for end-to-end tests and reads back what it left
 * in its home folder. Spawn starts a command with stderr sent to a file, Wait reaps it and reads
 * that file, and RunArdenkeep chains the two for the binary under test. EndToEnd::Configure writes
 * the settings file first; Run then starts one `--once` tick in the temp home, after which LogFile
 * and BackupFiles inspect the results.
 */
#include "app/e2e_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "common/text_codec.h"

extern char** environ;

namespace ardenkeep::e2e {

namespace fs = std::filesystem;

int Spawn(const std::vector<std::string>& command, const std::string& stderr_path) {
  // The words are copied because argv needs non-const char pointers, and those pointers must point
  // into strings that stay alive until posix_spawnp has read them; the trailing nullptr ends the
  // list as exec expects.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The open happens in the child only, on descriptor 2, truncating whatever an earlier run wrote
  // there; the parent's own stderr is untouched.
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

RunResult Wait(int pid, const std::string& stderr_path) {
  RunResult result;
  int status = 0;
  // A pid of -1 from Spawn, a failed waitpid or a child ended by a signal all leave status at -1;
  // stderr is read in every case.
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = testing::ReadWholeFile(stderr_path);
  return result;
}

std::vector<std::string> ArdenkeepCommand(const std::vector<std::string>& args) {
  std::vector<std::string> words = {ARDENKEEP_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

RunResult RunArdenkeep(const std::vector<std::string>& args, const std::string& stderr_path) {
  return Wait(Spawn(ArdenkeepCommand(args), stderr_path), stderr_path);
}

void EndToEnd::Configure(int sql_port,
                         const std::vector<std::pair<std::string, std::string>>& more) {
  settings.Write("DBServer", "Name", "127.0.0.1," + std::to_string(sql_port));
  settings.Write("DBServer", "ID", "sa");
  settings.Write("DBServer", "Password", "standin");
  settings.Write("DBServer", "DBPath", home.File("data"));
  for (const auto& [key, value] : more) settings.Write("Ardenkeep", key, value);
}

RunResult EndToEnd::Run(const std::string& now) {
  return RunArdenkeep({"run", "--home", home.dir(), "--once", "--now", now},
                      home.File("stderr.txt"));
}

std::string EndToEnd::LogFile() const {
  // The log is converted from CP949 to UTF-8 so tests can compare it against UTF-8 literals.
  return Cp949ToUtf8(testing::ReadWholeFile(home.File("Ardenkeep.Log")));
}

std::vector<std::string> EndToEnd::BackupFiles() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.File("backup")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ardenkeep::e2e

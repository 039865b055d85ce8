#include "testing/monitor-standin/monitor_standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/fakes/temp_dir.h"
#include "testing/monitor-standin/record_text.h"

extern char** environ;

namespace ardenkeep::standin {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kStartLimit{10000};
constexpr milliseconds kStopLimit{5000};
constexpr milliseconds kPollStep{5};

// Reads the child's stdout until the listening line arrives or the time is up.
std::string ReadListenLine(int fd) {
  const auto deadline = steady_clock::now() + kStartLimit;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

std::string EscapeRecord(const std::string& bytes) { return EscapeRecordText(bytes); }

MonitorStandinProcess::MonitorStandinProcess(const std::vector<std::string>& settings,
                                             const std::string& files_dir)
    : dir_(std::make_unique<fakes::TempDir>()),
      record_path_(dir_->File("records.txt")),
      control_path_(dir_->File("control.txt")) {
  std::vector<std::string> args{MONITOR_STANDIN_EXE,
                                "--port",
                                "0",
                                "--http-port",
                                "0",
                                "--record",
                                record_path_,
                                "--control",
                                control_path_,
                                "--parent",
                                std::to_string(::getpid())};
  for (const auto& s : settings) {
    args.push_back("--set");
    args.push_back(s);
  }
  if (!files_dir.empty()) {
    args.push_back("--files");
    args.push_back(files_dir);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("monitor-standin: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error(std::string("monitor-standin: cannot start: ") +
                             std::strerror(spawned));
  }
  const std::string line = ReadListenLine(out[0]);
  ::close(out[0]);
  if (std::sscanf(line.c_str(), "LISTENING line-port=%d http-port=%d", &line_port_, &http_port_) !=
      2) {
    Stop();
    throw std::runtime_error("monitor-standin did not start listening: " + line);
  }
}

MonitorStandinProcess::~MonitorStandinProcess() { Stop(); }

void MonitorStandinProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = steady_clock::now() + kStopLimit;
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  pid_ = -1;
}

void MonitorStandinProcess::Set(const std::string& key, const std::string& value) {
  // The control file holds every switch set so far; the stand-in applies the whole file when
  // it changes and acknowledges each line, the sequence number last.
  control_lines_.push_back(key + "=" + EscapeRecordText(value));
  const std::string seq = "seq=" + std::to_string(++control_seq_);
  std::string content;
  for (const auto& line : control_lines_) content += line + "\n";
  content += seq + "\n";
  fakes::WriteWholeFile(control_path_ + ".new", content);
  std::rename((control_path_ + ".new").c_str(), control_path_.c_str());
  if (!WaitForRecord("CONTROL " + seq)) {
    throw std::runtime_error("monitor-standin did not apply " + key + "=" + value);
  }
  for (const auto& r : RecordsWith("REJECTED ")) {
    throw std::runtime_error("monitor-standin rejected " + r.substr(9));
  }
}

std::vector<std::string> MonitorStandinProcess::Records() const {
  std::vector<std::string> records;
  std::ifstream in(record_path_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) records.push_back(line);
  return records;
}

std::vector<std::string> MonitorStandinProcess::RecordsWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (auto& r : Records()) {
    if (r.rfind(prefix, 0) == 0) found.push_back(std::move(r));
  }
  return found;
}

bool MonitorStandinProcess::WaitForRecord(const std::string& record, size_t count,
                                          milliseconds limit) const {
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    size_t seen = 0;
    for (const auto& r : Records()) {
      if (r == record && ++seen == count) return true;
    }
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

}  // namespace ardenkeep::standin

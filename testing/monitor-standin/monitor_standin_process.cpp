#include "testing/monitor-standin/monitor_standin_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/fakes/child_process.h"
#include "testing/fakes/temp_dir.h"
#include "testing/monitor-standin/record_text.h"

namespace ardenkeep::standin {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kStartLimit{10000};
constexpr milliseconds kStopLimit{5000};
constexpr milliseconds kPollStep{5};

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
  int out = -1;
  pid_ = fakes::SpawnWithStdoutPipe(args, "", out);
  const std::string line = fakes::ReadFirstLine(out, kStartLimit);
  if (std::sscanf(line.c_str(), "LISTENING line-port=%d http-port=%d", &line_port_, &http_port_) !=
      2) {
    Stop();
    throw std::runtime_error("monitor-standin did not start listening: " + line);
  }
}

MonitorStandinProcess::~MonitorStandinProcess() { Stop(); }

void MonitorStandinProcess::Stop() { fakes::StopChild(pid_, kStopLimit); }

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

#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ardenkeep::fakes {
class TempDir;
}  // namespace ardenkeep::fakes

namespace ardenkeep::standin {

// Runs the monitor stand-in as a child process on free ports of 127.0.0.1 for one test, and
// stops it with SIGTERM when destroyed (SIGKILL if it does not end in time). Records are the
// stand-in's record lines (README.md); texts in them use its escaping (EscapeRecord).
class MonitorStandinProcess {
 public:
  // `settings` are initial "key=value" switches; `files_dir`, when given, is served to GETs.
  // Throws std::runtime_error when the stand-in does not report listening within 10 s.
  explicit MonitorStandinProcess(const std::vector<std::string>& settings = {},
                                 const std::string& files_dir = "");
  ~MonitorStandinProcess();
  MonitorStandinProcess(const MonitorStandinProcess&) = delete;
  MonitorStandinProcess& operator=(const MonitorStandinProcess&) = delete;

  int line_port() const { return line_port_; }
  int http_port() const { return http_port_; }
  // "127.0.0.1:<http port>", the form a VendorHost setting takes to reach the HTTP side.
  std::string http_host() const { return "127.0.0.1:" + std::to_string(http_port_); }

  // Changes a switch while running; returns once the stand-in applied it. Throws
  // std::runtime_error when it is rejected or not applied within 5 s.
  void Set(const std::string& key, const std::string& value);

  // Every record so far, in order (CONTROL acknowledgements included).
  std::vector<std::string> Records() const;
  // The records that start with `prefix` (e.g. "LINE ", "FIELD ").
  std::vector<std::string> RecordsWith(const std::string& prefix) const;
  // Waits (bounded) until `record` is among the records `count` times; true when it was.
  bool WaitForRecord(const std::string& record, size_t count = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  void Stop();

  std::unique_ptr<fakes::TempDir> dir_;
  std::string record_path_;
  std::string control_path_;
  std::vector<std::string> control_lines_;
  int control_seq_ = 0;
  pid_t pid_ = -1;
  int line_port_ = 0;
  int http_port_ = 0;
};

// The stand-in's escaping of record texts, to build expected records from raw bytes.
std::string EscapeRecord(const std::string& bytes);

}  // namespace ardenkeep::standin

#include "testing/systemd-standin/systemd_standin_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/fakes/child_process.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep::standin {

using fakes::ReadFirstLine;
using fakes::ReadWholeFile;
using fakes::SpawnWithStdoutPipe;
using fakes::StopChild;
using fakes::TempDir;
using fakes::WriteWholeFile;
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Limits for each child's first output line and for each child's stop, and the interval at which
// the record file is read again.
constexpr milliseconds kStartLimit{10000};
constexpr milliseconds kStopLimit{5000};
constexpr milliseconds kPollStep{5};

// A bus like the system bus (its type, EXTERNAL authentication), without what needs the real
// system: no service activation, no user switch, no pid file, and a policy that lets the test's
// user own the manager's name and talk to it.
std::string BusConfig(const std::string& socket_path) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>system</type>\n"
         "  <listen>unix:path=" +
         socket_path +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow user=\"*\"/>\n"
         "    <allow own=\"org.freedesktop.systemd1\"/>\n"
         "    <allow send_destination=\"*\"/>\n"
         "    <allow receive_sender=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

}  // namespace

bool SystemdStandinProcess::BusDaemonAvailable() {
  const char* path = std::getenv("PATH");
  // Without PATH the usual binary folders are searched.
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // Only an executable dbus-daemon counts; empty PATH entries are skipped rather than taken as
    // the current folder.
    if (!dir.empty() && ::access((dir + "/dbus-daemon").c_str(), X_OK) == 0) return true;
  }
  return false;
}

SystemdStandinProcess::SystemdStandinProcess(const std::string& config)
    : dir_(std::make_unique<TempDir>()),
      unit_dir_(dir_->File("units")),
      record_path_(dir_->File("records.txt")),
      control_path_(dir_->File("control.txt")) {
  std::filesystem::create_directory(unit_dir_);
  WriteWholeFile(dir_->File("system.conf"), BusConfig(dir_->File("system_bus_socket")));
  // The same variable receives each child's stdout pipe in turn.
  int out = -1;
  bus_pid_ = SpawnWithStdoutPipe(
      {"dbus-daemon", "--config-file=" + dir_->File("system.conf"), "--print-address", "--nofork"},
      dir_->File("bus.log"), out);
  // With --print-address the daemon's first stdout line is its address; anything not starting with
  // "unix:" counts as a failed start.
  bus_address_ = ReadFirstLine(out, kStartLimit);
  if (bus_address_.rfind("unix:", 0) != 0) {
    // A constructor that throws runs no destructor, so the children are stopped here; the
    // environment has not been touched yet.
    Stop();
    throw std::runtime_error("dbus-daemon did not report its address: " +
                             ReadWholeFile(dir_->File("bus.log")));
  }

  std::vector<std::string> args{SYSTEMD_STANDIN_EXE,
                                "--bus",
                                bus_address_,
                                "--unit-dir",
                                unit_dir_,
                                "--record",
                                record_path_,
                                "--control",
                                control_path_,
                                "--parent",
                                std::to_string(::getpid())};
  if (!config.empty()) {
    WriteWholeFile(dir_->File("units.ini"), config);
    args.push_back("--config");
    args.push_back(dir_->File("units.ini"));
  }
  standin_pid_ = SpawnWithStdoutPipe(args, dir_->File("standin.log"), out);
  const std::string ready = ReadFirstLine(out, kStartLimit);
  if (ready != "READY") {
    Stop();
    throw std::runtime_error("systemd-standin did not get ready: " +
                             ReadWholeFile(dir_->File("standin.log")));
  }
  // The old value is saved only once both processes are ready, so a failed start leaves the
  // environment as it was.
  if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    had_address_ = true;
    saved_address_ = old;
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address_.c_str(), 1);
}

SystemdStandinProcess::~SystemdStandinProcess() {
  // Puts back the value seen at construction, or removes the variable when there was none.
  if (had_address_) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_address_.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  Stop();
}

void SystemdStandinProcess::Stop() {
  StopChild(standin_pid_, kStopLimit);
  StopChild(bus_pid_, kStopLimit);
}

void SystemdStandinProcess::Set(const std::string& unit, const std::string& key,
                                const std::string& value) {
  // Example: Set("a.service", "start-ms", "200") sends the line "a.service/start-ms=200".
  Control(unit + "/" + key + "=" + value);
}

void SystemdStandinProcess::SetBus(const std::string& mode) { Control("bus=" + mode); }

void SystemdStandinProcess::Control(const std::string& line) {
  // The stand-in applies each line once, in order, as lines are added; the file is replaced
  // whole so it never sees half a line.
  control_lines_.push_back(line);
  // Each line is followed by its own marker "seq=N"; since lines are applied in order, the record
  // "CONTROL seq=N" shows this line was applied.
  const std::string seq = "seq=" + std::to_string(++control_seq_);
  control_lines_.push_back(seq);
  std::string content;
  for (const auto& line : control_lines_) content += line + "\n";
  WriteWholeFile(control_path_ + ".new", content);
  std::rename((control_path_ + ".new").c_str(), control_path_.c_str());
  if (!WaitForRecord("CONTROL " + seq)) {
    // end()[-2] is the line just added, the one before its marker.
    throw std::runtime_error("systemd-standin did not apply " + control_lines_.end()[-2]);
  }
  // Any REJECTED record in the file, from this line or an earlier one, makes the call throw.
  if (!RecordsWith("REJECTED ").empty()) {
    throw std::runtime_error("systemd-standin rejected " + RecordsWith("REJECTED ").front());
  }
}

std::vector<std::string> SystemdStandinProcess::Records() const {
  std::vector<std::string> records;
  // Read from disk on every call; a missing file gives an empty list.
  std::ifstream in(record_path_);
  for (std::string line; std::getline(in, line);) records.push_back(line);
  return records;
}

std::vector<std::string> SystemdStandinProcess::RecordsWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (auto& r : Records()) {
    // Prefix match: "STATE a.service " picks that unit's state records.
    if (r.rfind(prefix, 0) == 0) found.push_back(std::move(r));
  }
  return found;
}

bool SystemdStandinProcess::WaitForRecord(const std::string& record, milliseconds limit) const {
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    // A record must match whole; the file is checked at least once even when the limit is zero.
    for (const auto& r : Records()) {
      if (r == record) return true;
    }
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

}  // namespace ardenkeep::standin

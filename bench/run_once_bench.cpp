// BM_RunOnceProcesses: `ardenkeep run --once` beside run_once_direct, the same start, one tick
// and stop through the service objects without the service host, both as child processes built
// and linked alike, on the same home (six databases, a 10k-file backup folder, a 100k-line log
// file), against the same SQL Server stand-in, at the same pretended time. Each round runs both,
// in turn first; the medians of wall and CPU time of each side and their ratios. The difference
// is what the command adds: its command line, the host and its signal thread, the instance lock.
// Before timing, both run once on fresh twin homes and must leave the same backup folder, the
// same log file (times aside) and send the stand-in the same statements (numbers aside).
//
// BM_RunOnceInProcess: the same service objects in the benchmark's own process. Beside
// run_once_direct it shows what a process of its own costs: exec, loading its libraries, exit.
//
// BM_IdleRun: a long-running `ardenkeep run` on that home with a 1M-line log file, once its first
// tick is over: resident memory (VmRSS) and its private part (Private_Clean + Private_Dirty of
// /proc/PID/smaps_rollup), in KiB.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/exit_status.h"
#include "bench/install_fixture.h"
#include "bench/run_once_direct.h"

extern char** environ;

namespace ardenkeep::bench {
namespace {

const LocalTime kNow{2024, 3, 15, 10, 0, 0, 0, 5};
const char* const kNowText = "2024-03-15 10:00";

// A home like an administrator's: settings, a backup folder and a log file of `log_lines`. The
// monitoring server is a port of 127.0.0.1 nobody listens on: refused at once, on both sides.
struct Home {
  explicit Home(int64_t log_lines) {
    std::filesystem::create_directories(backup);
    FillBackupFolder(backup, 10'000);
    PosixFileSystem fs;
    SettingsFile settings(fs, dir.dir());
    WriteInstallSettings(settings, dir, backup, "127.0.0.1");
    fakes::WriteWholeFile(dir.File(LogFile::kFileName), LogFileContent(log_lines, TrimDay::kLast));
  }
  fakes::TempDir dir;
  std::string backup = dir.File("backup");
};

// The program `words[0]` with the rest of `words`, stdout and stderr to `output`; its pid.
pid_t Launch(std::vector<std::string> words, const std::string& output) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// How a child process ended (-1 unless it exited) and the user and system CPU it used.
struct ChildEnd {
  int status = -1;
  double cpu_seconds = 0;
};

ChildEnd Wait(pid_t pid) {
  ChildEnd end;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return end;
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  end.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  return end;
}

// One run of a side, timed from the spawn to the reaped exit.
struct ChildRun {
  ChildEnd end;
  double wall_seconds = 0;
};

ChildRun Run(const std::vector<std::string>& words, const std::string& output) {
  const auto begin = std::chrono::steady_clock::now();
  ChildRun run;
  run.end = Wait(Launch(words, output));
  run.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return run;
}

std::vector<std::string> CommandWords(const std::string& home) {
  return {ARDENKEEP_BINARY, "run", "--home", home, "--once", "--now", kNowText};
}

std::vector<std::string> DirectWords(const std::string& home) {
  return {RUN_ONCE_DIRECT_BINARY, home, kNowText};
}

Home& OnceHome() {
  static Home home(100'000);
  return home;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What a run left in `home`: the backup folder's names, sorted, then the log file's lines without
// their keys (the times the events were written, which differ between any two runs); the home
// folder's path stands as "HOME".
std::string Leftovers(const Home& home) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home.backup))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += name + "\n";
  std::ifstream log(home.dir.File(LogFile::kFileName), std::ios::binary);
  std::string line;
  while (std::getline(log, line)) out += line.substr(line.find('=') + 1) + "\n";
  return Replaced(out, home.dir.dir(), "HOME");
}

// The statements the stand-in received since it had received `from`, digits as '#': the
// login's process ids and the events' times differ between any two runs.
std::string StatementsSince(size_t from) {
  const std::vector<std::string> lines = SqlServer().trace_lines();
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    for (const char c : lines[i]) out += std::isdigit(static_cast<unsigned char>(c)) ? '#' : c;
    out += "\n";
  }
  return out;
}

// Runs each side once on a fresh home of its own, the same install: both must end with status 0
// and leave the same files and send the same statements. Empty if they did, else what differs.
// The very first run against the stand-in creates the event and bookkeeping tables, which every
// later run finds: one run on the timed home first, so that both sides meet the same server.
std::string SameEnd() {
  Run(CommandWords(OnceHome().dir.dir()), OnceHome().dir.File("output.txt"));
  const auto side = [](std::vector<std::string> (*words)(const std::string&), Home& home,
                       std::string& statements) {
    const size_t traced = SqlServer().trace_lines().size();
    const int status = Run(words(home.dir.dir()), home.dir.File("output.txt")).end.status;
    statements = StatementsSince(traced);
    return status;
  };
  Home command_home(100'000), direct_home(100'000);
  std::string command_statements, direct_statements;
  const int command = side(CommandWords, command_home, command_statements);
  const int direct = side(DirectWords, direct_home, direct_statements);
  if (command != kExitDone || direct != kExitDone)
    return "exit statuses " + std::to_string(command) + " and " + std::to_string(direct);
  if (Leftovers(command_home) != Leftovers(direct_home))
    return "different backup folders or log files";
  if (command_statements != direct_statements) return "different statements";
  return "";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_RunOnceProcesses(benchmark::State& bench) {
  SqlServer();
  static const std::string differs = SameEnd();
  if (!differs.empty()) {
    bench.SkipWithError(differs.c_str());
    return;
  }
  const Home& home = OnceHome();
  const std::string output = home.dir.File("output.txt");
  std::vector<double> command_wall, command_cpu, direct_wall, direct_cpu;
  const auto record = [&](const ChildRun& run, std::vector<double>& wall,
                          std::vector<double>& cpu) {
    if (run.end.status != kExitDone)
      bench.SkipWithError(("exit status " + std::to_string(run.end.status)).c_str());
    wall.push_back(run.wall_seconds * 1000);
    cpu.push_back(run.end.cpu_seconds * 1000);
  };
  bool command_first = true;
  for (auto _ : bench) {
    // In turn first: a page cache or a stand-in warmed by the one before favours neither side.
    for (int i = 0; i < 2; ++i) {
      if ((i == 0) == command_first)
        record(Run(CommandWords(home.dir.dir()), output), command_wall, command_cpu);
      else
        record(Run(DirectWords(home.dir.dir()), output), direct_wall, direct_cpu);
    }
    command_first = !command_first;
  }
  bench.counters["command_wall_ms"] = Median(command_wall);
  bench.counters["direct_wall_ms"] = Median(direct_wall);
  bench.counters["wall_ratio"] = Median(command_wall) / Median(direct_wall);
  bench.counters["command_cpu_ms"] = Median(command_cpu);
  bench.counters["direct_cpu_ms"] = Median(direct_cpu);
  bench.counters["cpu_ratio"] = Median(command_cpu) / Median(direct_cpu);
}

void BM_RunOnceInProcess(benchmark::State& bench) {
  SqlServer();
  const std::string home = OnceHome().dir.dir();
  std::ostringstream diagnostics;
  for (auto _ : bench) {
    const int status = RunOnceDirect(home, kNow, diagnostics);
    if (status != kExitDone) bench.SkipWithError(("exit status " + std::to_string(status)).c_str());
  }
}

// Key "Name:" of a /proc/PID file, in kB.
int64_t ProcField(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::stoll(line.substr(name.size()));
  }
  return -1;
}

void BM_IdleRun(benchmark::State& bench) {
  SqlServer();
  Home home(1'000'000);
  const std::string status_path = home.dir.File("Ardenkeep.status");
  for (auto _ : bench) {
    std::filesystem::remove(status_path);
    const pid_t pid = Launch({ARDENKEEP_BINARY, "run", "--home", home.dir.dir(), "--now", kNowText},
                             home.dir.File("run.txt"));
    // The first tick comes 3 s after the start and leaves the status file; idle from then on.
    for (int i = 0; i < 200 && !std::filesystem::exists(status_path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int64_t clean = ProcField(pid, "smaps_rollup", "Private_Clean:");
    const int64_t dirty = ProcField(pid, "smaps_rollup", "Private_Dirty:");
    bench.counters["rss_kib"] = static_cast<double>(ProcField(pid, "status", "VmRSS:"));
    bench.counters["private_kib"] = static_cast<double>(clean + dirty);
    kill(pid, SIGTERM);
    if (Wait(pid).status != kExitDone || clean < 0) bench.SkipWithError("the run did not idle");
  }
}

}  // namespace
}  // namespace ardenkeep::bench

int main(int argc, char** argv) {
  using namespace ardenkeep::bench;
  // A dozen rounds or so per run: the medians are taken over them.
  benchmark::RegisterBenchmark("BM_RunOnceProcesses", BM_RunOnceProcesses)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(3.0)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_RunOnceInProcess", BM_RunOnceInProcess)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_IdleRun", BM_IdleRun)
      ->Unit(benchmark::kSecond)
      ->UseRealTime()
      ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

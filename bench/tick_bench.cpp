// A tick with nothing due, through the real service objects and a real ODBC connection to the
// SQL Server stand-in: six databases (two KeyPart databases), a backup folder of many files and
// a log file of many lines. Per tick: time, CPU, logins and batches (as the service sends them,
// and as the stand-in received them), and how far memory rises during the ticks.
//
// BM_QuietTick/files/lines/trim_day_last: the growth series; the goal is a flat line from an
// empty install to the largest one. The 1M cases run only with ARDENKEEP_BENCH_LARGE=1 (making
// a million files takes minutes).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/install_fixture.h"

namespace ardenkeep::bench {
namespace {

// One backup folder per size, made once for the whole run.
std::string BackupFolder(int64_t files) {
  static std::map<int64_t, std::unique_ptr<fakes::TempDir>> folders;
  auto& dir = folders[files];
  if (!dir) {
    dir = std::make_unique<fakes::TempDir>();
    FillBackupFolder(dir->path().string(), files);
  }
  return dir->path().string();
}

void BM_QuietTick(benchmark::State& bench) {
  const int64_t files = bench.range(0), lines = bench.range(1);
  const TrimDay trim_day = bench.range(2) != 0 ? TrimDay::kLast : TrimDay::kFirst;
  Install install(BackupFolder(files));
  fakes::WriteWholeFile(install.LogPath(), LogFileContent(lines, trim_day));
  install.Tick();  // the first tick after the start does the start's leftovers
  const std::string log_before = fakes::ReadWholeFile(install.LogPath());
  const int64_t logins = install.connection.logins, batches = install.connection.batches;
  const size_t traced = SqlServer().trace_lines().size();
  const PeakMemory peak;
  for (auto _ : bench) install.Tick();
  const double ticks = static_cast<double>(bench.iterations());
  bench.counters["logins"] = static_cast<double>(install.connection.logins - logins) / ticks;
  bench.counters["batches"] = static_cast<double>(install.connection.batches - batches) / ticks;
  bench.counters["server_batches"] =
      static_cast<double>(SqlServer().trace_lines().size() - traced) / ticks;
  bench.counters["peak_rise_kib"] = static_cast<double>(peak.GrowthKib());
  // Nothing was due: a tick that wrote to the log file (a failed login, say) measured the wrong
  // thing.
  if (fakes::ReadWholeFile(install.LogPath()) != log_before)
    bench.SkipWithError("the ticks wrote to the log file");
}

// The floor under BM_QuietTick: the logins and statements of one quiet tick of the realistic
// install, recorded, then sent again over a bare ODBC connection with nothing else around them.
void BM_FloorTick(benchmark::State& bench) {
  std::vector<RecordedCall> calls;
  {
    Install install(BackupFolder(100'000));
    fakes::WriteWholeFile(install.LogPath(), LogFileContent(100'000, TrimDay::kFirst));
    install.Tick();
    install.connection.record = &calls;
    install.Tick();
  }
  CountingConnection connection;
  const size_t traced = SqlServer().trace_lines().size();
  for (auto _ : bench) Replay(calls, connection);
  const double ticks = static_cast<double>(bench.iterations());
  bench.counters["logins"] = static_cast<double>(connection.logins) / ticks;
  bench.counters["batches"] = static_cast<double>(connection.batches) / ticks;
  bench.counters["server_batches"] =
      static_cast<double>(SqlServer().trace_lines().size() - traced) / ticks;
}

// The retention pass deleting 500 old differential backups of one database: each deletion is an
// event row in T0245, written on a connection of its own.
void BM_RetentionDeletes500(benchmark::State& bench) {
  fakes::TempDir folder;
  Install install(folder.path().string());
  install.Tick();
  const std::string db = kDatabases[0];
  const std::string kept = db + "(20240315).ful";  // the newest full backup, within the 30 days
  fakes::WriteWholeFile(folder.File(kept), "");
  const int64_t logins = install.connection.logins, batches = install.connection.batches;
  for (auto _ : bench) {
    bench.PauseTiming();
    for (int day = 1; day <= 500; ++day) {
      const LocalTime d = AddDays(LocalTime{2024, 2, 13, 0, 0, 0, 0, 2}, -day);
      char name[64];
      std::snprintf(name, sizeof name, "%s(%04d%02d%02d).inc", db.c_str(), d.year, d.month, d.day);
      fakes::WriteWholeFile(folder.File(name), "");
    }
    bench.ResumeTiming();
    JobTally tally;
    install.backups.DeleteOldFiles({&db, 1}, tally);
  }
  const double passes = static_cast<double>(bench.iterations());
  bench.counters["logins"] = static_cast<double>(install.connection.logins - logins) / passes;
  bench.counters["batches"] = static_cast<double>(install.connection.batches - batches) / passes;
  if (install.fs.ListFiles(folder.path().string(), "*") != std::vector<std::string>{kept})
    bench.SkipWithError("the pass did not delete exactly the 500 old files");
}

void Register(bool large) {
  auto* b = benchmark::RegisterBenchmark("BM_QuietTick", BM_QuietTick);
  b->ArgNames({"files", "lines", "trim_day_last"})->Unit(benchmark::kMillisecond);
  b->Args({0, 0, 0});
  // The backup folder grows beside a 100k-line log; the log grows beside a 1k-file folder, so
  // the listing's cost does not hide the log's.
  for (int64_t files : {1'000, 10'000, 100'000}) b->Args({files, 100'000, 0});
  for (int64_t lines : {10'000, 100'000}) b->Args({1'000, lines, 0})->Args({1'000, lines, 1});
  benchmark::RegisterBenchmark("BM_FloorTick", BM_FloorTick)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RetentionDeletes500", BM_RetentionDeletes500)
      ->Unit(benchmark::kMillisecond);
  if (large)
    b->Args({1'000'000, 100'000, 0})->Args({1'000, 1'000'000, 0})->Args({1'000, 1'000'000, 1});
}

}  // namespace
}  // namespace ardenkeep::bench

int main(int argc, char** argv) {
  ardenkeep::bench::Register(std::getenv("ARDENKEEP_BENCH_LARGE") != nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

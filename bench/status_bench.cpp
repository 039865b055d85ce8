// `ardenkeep status` lists the backup folder once and looks at each database's newest files, so
// it must stay quick when the folder holds years of backups. Measured on a folder of 100k
// backup-shaped files: the report gathered in the process, the real command from its start to
// its last line, and `ls -l` of the same folder beside it.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/status/status_report.h"
#include "bench/backup_folder_fill.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

constexpr int kFiles = 100000;

// A home folder whose six databases (five with files) share a backup folder of 100k files, a
// year and more of daily backups each.
struct Home {
  fakes::TempDir dir;
  PosixFileSystem fs;
  std::string backup = dir.File("backup");
  Home() {
    std::filesystem::create_directories(backup);
    bench::FillBackupFolder(backup, kFiles, LocalTime{2020, 1, 1, 0, 0, 0, 0, 4});
    SettingsFile settings(fs, dir.dir());
    settings.Write("Ardenkeep", "BKPath", backup);
    for (int slot = 1; slot <= 5; ++slot)
      settings.Write("DBServer", "BackupDB" + std::to_string(slot),
                     bench::kFolderDatabases[slot - 1]);
    settings.Write("DBServer", "BackupDB6", "Empty");
  }
};

Home& TheHome() {
  static Home home;
  return home;
}

const LocalTime kNow{2025, 6, 20, 9, 0, 0, 0, 6};

void BM_CollectStatus(benchmark::State& st) {
  Home& home = TheHome();
  for (auto _ : st) benchmark::DoNotOptimize(CollectStatus(home.fs, home.dir.dir(), "", kNow));
}
BENCHMARK(BM_CollectStatus)->Unit(benchmark::kMillisecond);

void BM_StatusCommand(benchmark::State& st) {
  const std::string command = std::string(ARDENKEEP_BINARY) + " status --json --home '" +
                              TheHome().dir.dir() + "' --now '2025-06-20 09:00' > /dev/null";
  for (auto _ : st) {
    // Exit 0 to 5 are the status; anything else is a failure to run.
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 5) st.SkipWithError("status failed");
  }
}
BENCHMARK(BM_StatusCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LsLong(benchmark::State& st) {
  const std::string command = "ls -l '" + TheHome().backup + "' > /dev/null";
  for (auto _ : st) {
    if (std::system(command.c_str()) != 0) st.SkipWithError("ls failed");
  }
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

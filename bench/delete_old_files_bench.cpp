// The old-file deletion runs for every database slot on every tick, so its scan of the backup
// folder must stay cheap even when the folder holds years of backups. Compared here with
// `find DIR -maxdepth 1 -name '*.ful'` on the same folder of 100k files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backup/housekeeping.h"
#include "bench/backup_folder_fill.h"
#include "platform/linux/posix_file_system.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/recording_report_sender.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

constexpr int kFiles = 100000;

// 100k backup-shaped files of five databases and five extensions, all newer than the cut-off,
// so every run scans the same folder and deletes nothing: the steady state of a real tick.
struct BackupFolder {
  fakes::TempDir dir;
  BackupFolder() {
    bench::FillBackupFolder(dir.path().string(), kFiles, LocalTime{2024, 1, 1, 0, 0, 0, 0, 2});
  }
};

BackupFolder& Folder() {
  static BackupFolder folder;
  return folder;
}

void BM_DeleteOldFiles(benchmark::State& st) {
  Settings settings;
  settings.BKPath = Folder().dir.path().string();
  settings.Save = std::string("5");  // 60 days
  ServiceState state;
  PosixFileSystem files;
  fakes::FakeClock clock{LocalTime{2024, 1, 1, 17, 0, 0, 0, 2}};
  fakes::RecordingEventLogger log;
  fakes::RecordingReportSender reports;
  Housekeeping housekeeping{settings, state, files, clock, log, reports};
  const std::string db = "StockHollow";
  JobTally tally;
  for (auto _ : st) housekeeping.DeleteOldFiles({&db, 1}, tally);
  if (!log.events.empty()) st.SkipWithError("files were deleted");
}
BENCHMARK(BM_DeleteOldFiles)->Unit(benchmark::kMillisecond);

// What a scan per pattern would cost: four listings of the same folder.
void BM_FourPatternListings(benchmark::State& st) {
  PosixFileSystem files;
  const std::string folder = Folder().dir.path().string();
  for (auto _ : st) {
    for (const char* pattern : {"*.ful", "*.inc", "*.trf", "*.tri"})
      benchmark::DoNotOptimize(files.ListFiles(folder, pattern));
  }
}
BENCHMARK(BM_FourPatternListings)->Unit(benchmark::kMillisecond);

void BM_FindFul(benchmark::State& st) {
  const std::string command =
      "find '" + Folder().dir.path().string() + "' -maxdepth 1 -name '*.ful' > /dev/null";
  for (auto _ : st) {
    if (std::system(command.c_str()) != 0) st.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindFul)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

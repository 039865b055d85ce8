// A restore of a 200 MB database in the SQL Server stand-in through `ardenkeep restore` (its
// start, settings, lock, connect, the header and file-list reads, the checks and the RESTORE
// itself) beside the same RESTORE statement sent by FreeTDS's tsql, side by side, each timed
// from its spawn to its exit; the medians of both and their ratio are the service's overhead.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/temp_dir.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

// 2^15 rows of 6400 bytes: 200 MiB of data in the database's file.
constexpr int kDoublings = 15;
constexpr int kRowBytes = 6400;

struct Setup {
  fakes::TempDir dir;
  standin::StandinProcess server{"[database Big]\n"};
  std::string backup = dir.File("backup");
  std::string restored = dir.File("restored");
  bool ready = false;

  Setup() {
    std::filesystem::create_directories(backup);
    std::filesystem::create_directories(restored);
    if (!server.Query("Big", "create table T (v varchar(8000) null)").ok ||
        !server.Query("Big", "insert into T (v) values ('" + std::string(kRowBytes, 'x') + "')").ok)
      return;
    for (int i = 0; i < kDoublings; ++i)
      if (!server.Query("Big", "insert into T (v) select v from T").ok) return;
    if (!server
             .Query("Big",
                    "BACKUP DATABASE [Big] TO DISK = '" + backup + "/Big(20240301).ful' WITH INIT")
             .ok)
      return;
    PosixFileSystem fs;
    SettingsFile settings(fs, dir.dir());
    settings.Write("DBServer", "Name", "127.0.0.1," + std::to_string(server.port()));
    settings.Write("DBServer", "ID", "sa");
    settings.Write("DBServer", "Password", "standin");
    settings.Write("DBServer", "DBPath", dir.File("data"));
    settings.Write("Ardenkeep", "BKPath", backup);
    ready = true;
  }
};

double Seconds(const std::string& command) {
  const auto begin = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_RestoreCommandBesideTsql(benchmark::State& bench) {
  Setup setup;
  if (!setup.ready) {
    bench.SkipWithError("the 200 MB database could not be made");
    return;
  }
  const std::string command = std::string(ARDENKEEP_BINARY) + " restore --home '" +
                              setup.dir.dir() +
                              "' Big --at '2024-03-02 00:00' --as Copy --replace --move-to '" +
                              setup.restored + "' > /dev/null";
  // The statement the command sends, from its own --print.
  const std::string script = setup.dir.File("restore.sql");
  const std::string print = std::string(ARDENKEEP_BINARY) + " restore --home '" + setup.dir.dir() +
                            "' Big --at '2024-03-02 00:00' --as Copy --replace --move-to '" +
                            setup.restored + "' --print | sed -n '/^statements:$/,$p' | tail -n +2";
  if (std::system(
          (print + " > '" + script + "' && printf 'go\\nexit\\n' >> '" + script + "'").c_str()) !=
      0) {
    bench.SkipWithError("--print failed");
    return;
  }
  const std::string tsql = "tsql -H 127.0.0.1 -p " + std::to_string(setup.server.port()) +
                           " -U sa -P standin < '" + script + "' > /dev/null 2>&1";
  std::vector<double> command_s, tsql_s;
  bool command_first = true;
  for (auto _ : bench) {
    // In turn first: a page cache warmed by the one before favours neither side.
    for (int i = 0; i < 2; ++i) {
      const bool ours = (i == 0) == command_first;
      const double s = Seconds(ours ? command : tsql);
      if (s < 0) {
        bench.SkipWithError(ours ? "ardenkeep restore failed" : "tsql failed");
        return;
      }
      (ours ? command_s : tsql_s).push_back(s * 1000);
    }
    command_first = !command_first;
  }
  bench.counters["command_ms"] = Median(command_s);
  bench.counters["tsql_ms"] = Median(tsql_s);
  bench.counters["ratio"] = Median(command_s) / Median(tsql_s);
}
BENCHMARK(BM_RestoreCommandBesideTsql)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

// A restore of a 200 MB database in the SQL Server stand-in through `ardenkeep restore` (its
// start, settings, lock, connect, the header and file-list reads, the checks and the RESTORE
// itself) beside the same RESTORE statement sent by FreeTDS's tsql, and beside tsql sending what
// an administrator sends by hand (the header, the file list, the RESTORE), each timed from its
// spawn to its exit; the medians and the command's ratio to each are its overhead.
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
                              setup.dir.dir() + "' Big --as Copy --replace --move-to '" +
                              setup.restored + "' > /dev/null";
  // The statement the command sends, from its own --print; by hand, an administrator reads the
  // header and the file list first, as the command does (the stand-in reads the whole file for
  // each, where a server reads only the header).
  const std::string restore_sql = setup.dir.File("restore.sql");
  const std::string by_hand_sql = setup.dir.File("by-hand.sql");
  const std::string file = "N'" + setup.backup + "/Big(20240301).ful'";
  const std::string print = std::string(ARDENKEEP_BINARY) + " restore --home '" + setup.dir.dir() +
                            "' Big --as Copy --replace --move-to '" + setup.restored +
                            "' --print | sed -n '/^statements:$/,$p' | tail -n +2";
  const std::string scripts =
      print + " > '" + restore_sql + "' && printf 'go\\nexit\\n' >> '" + restore_sql +
      "' && printf 'RESTORE HEADERONLY FROM DISK = %s\\ngo\\nRESTORE FILELISTONLY FROM DISK = "
      "%s\\ngo\\n' \"" +
      file + "\" \"" + file + "\" > '" + by_hand_sql + "' && cat '" + restore_sql + "' >> '" +
      by_hand_sql + "'";
  if (std::system(scripts.c_str()) != 0) {
    bench.SkipWithError("--print failed");
    return;
  }
  const auto tsql = [&](const std::string& script) {
    return "tsql -H 127.0.0.1 -p " + std::to_string(setup.server.port()) + " -U sa -P standin < '" +
           script + "' > /dev/null 2>&1";
  };
  const std::vector<std::string> sides = {command, tsql(restore_sql), tsql(by_hand_sql)};
  std::vector<std::vector<double>> ms(sides.size());
  size_t first = 0;
  for (auto _ : bench) {
    // Each side first in turn: a page cache warmed by the one before favours none.
    for (size_t i = 0; i < sides.size(); ++i) {
      const size_t side = (first + i) % sides.size();
      const double s = Seconds(sides[side]);
      if (s < 0) {
        bench.SkipWithError(side == 0 ? "ardenkeep restore failed" : "tsql failed");
        return;
      }
      ms[side].push_back(s * 1000);
    }
    first = (first + 1) % sides.size();
  }
  bench.counters["command_ms"] = Median(ms[0]);
  bench.counters["tsql_restore_ms"] = Median(ms[1]);
  bench.counters["tsql_by_hand_ms"] = Median(ms[2]);
  bench.counters["ratio"] = Median(ms[0]) / Median(ms[1]);
  bench.counters["ratio_by_hand"] = Median(ms[0]) / Median(ms[2]);
}
BENCHMARK(BM_RestoreCommandBesideTsql)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

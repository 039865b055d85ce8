// The daily trim of a large log file, beside awk doing the same filter on the same file. The
// trim goes through the profile-file operations: one read of the trim day, one rewrite for all
// dropped lines, one for the new trim day, each rewrite flushed to disk before it replaces the
// file; it should stay within a small factor (3) of awk's single streaming pass.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/clock.h"
#include "common/process_values.h"
#include "common/text_codec.h"
#include "db/bookkeeping.h"
#include "db/com_sql.h"
#include "log/dates.h"
#include "log/event_log.h"
#include "platform/linux/posix_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

constexpr int kLines = 100'000;
const std::string kToday = "2024-03-01";

// 100k lines spread evenly over the 30 days before today, so about half are older than the
// 14-day cut-off, then the section of the last trim day.
const std::string& LogFileContent() {
  static const std::string content = [] {
    const std::string value = Utf8ToCp949("Ardenkeep : Full Backup 완료");
    std::string out = "[Ardenkeep Log]\r\n";
    const int64_t first_day = DaysFromCivil(2024, 1, 31);
    for (int i = 0; i < kLines; ++i) {
      const int64_t ms_of_month = int64_t{i} * (30LL * 86'400'000 / kLines);
      LocalTime t;
      CivilFromDays(first_day + ms_of_month / 86'400'000, t.year, t.month, t.day);
      t = AddMilliseconds(t, ms_of_month % 86'400'000);
      out += FormatLogKey(t) + "=" + value + "\r\n";
    }
    return out + "[LogClear]\r\nDate=2024-02-29\r\n";
  }();
  return content;
}

std::string AwkCommand(const std::string& path) {
  // The log is code page 949: awk reads it as bytes (C locale), as the trim does, rather than
  // decoding it as the machine's locale would.
  return "LC_ALL=C awk -v cut=" + ShiftDate(kToday, -14) + " -v today=" + kToday +
         " 'BEGIN { RS = \"\\r\\n\"; ORS = \"\\r\\n\" }"
         " /^\\[/ { section = $0 }"
         " section == \"[Ardenkeep Log]\" && index($0, \"=\") && substr($0, 1, 10) < cut { next }"
         " section == \"[LogClear]\" && /^Date=/ { print \"Date=\" today; next }"
         " { print }' '" +
         path + "' > '" + path + ".tmp' && mv '" + path + ".tmp' '" + path + "'";
}

// User and system CPU seconds of the finished child processes, so awk's work can be compared
// with the trim's CPU time too, not only by the wall clock (which also holds the two fsyncs
// of the trim's atomic rewrites, and awk's process start).
double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Everything the event log needs, none of it touched by the trim except the file system.
struct TrimSetup {
  fakes::TempDir dir;
  PosixFileSystem fs;
  fakes::FakeClock clock;
  ProcessValues values;
  // Lax: a benchmark times the trim; the tests check the statements.
  fakes::ScriptedSql server{fakes::ScriptedSql::Unscripted::kAnswer};
  ComSql sql{server, values, "FreeTDS"};
  Bookkeeping bookkeeping{sql, values};
  SettingsFile settings{fs, dir.dir()};
  EventLog log{values, bookkeeping, fs, clock, settings};

  TrimSetup() { values.ExeDir = dir.dir(); }
  std::string Path() const { return log.LogFilePath(); }
  void Reset() { fakes::WriteWholeFile(Path(), LogFileContent()); }
};

void BM_TrimFileLog(benchmark::State& state) {
  TrimSetup setup;
  for (auto _ : state) {
    state.PauseTiming();
    setup.Reset();
    state.ResumeTiming();
    setup.log.TrimFileLog(kToday);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(LogFileContent().size()));
}
BENCHMARK(BM_TrimFileLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AwkSameFilter(benchmark::State& state) {
  TrimSetup setup;
  const std::string command = AwkCommand(setup.Path());
  // Both must leave the same bytes, or the comparison means nothing.
  setup.Reset();
  setup.log.TrimFileLog(kToday);
  const std::string trimmed = fakes::ReadWholeFile(setup.Path());
  setup.Reset();
  if (std::system(command.c_str()) != 0 || fakes::ReadWholeFile(setup.Path()) != trimmed) {
    state.SkipWithError("awk did not produce the trimmed file");
    return;
  }
  double child_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup.Reset();
    const double before = ChildCpuSeconds();
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("awk failed");
    state.PauseTiming();
    child_cpu += ChildCpuSeconds() - before;
    state.ResumeTiming();
  }
  state.counters["awk_cpu_ms"] =
      benchmark::Counter(child_cpu * 1000, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(LogFileContent().size()));
}
BENCHMARK(BM_AwkSameFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

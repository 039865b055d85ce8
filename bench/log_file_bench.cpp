// The log file's two costs that grow with it, each beside the shell doing the same work on the
// same file (and checked to leave the same bytes):
// - the daily trim of a 100k-line file beside awk running the same filter: one streaming read,
//   one rewrite flushed to disk before it replaces the file; goal within 3x of awk, with a peak
//   memory that does not grow with the file (BM_TrimFileLog/1000000 with ARDENKEEP_BENCH_LARGE=1);
// - 100 events written into a 100k-line file and flushed to disk once, as a tick does, beside
//   `printf >>` appending the same 100 lines and `sync -d` of the file once; goal within 3x. Each
//   round is a fresh event log, as after a start: its first event reads the file once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "bench/peak_memory.h"
#include "common/clock.h"
#include "common/process_values.h"
#include "common/text_codec.h"
#include "db/bookkeeping.h"
#include "db/sql_helpers.h"
#include "log/dates.h"
#include "log/event_log.h"
#include "platform/linux/posix_file_system.h"
#include "settings/settings_file.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

const std::string kToday = "2024-03-01";

// `lines` lines spread evenly over the 30 days before today, so about half are older than the
// 14-day cut-off, then the section of the last trim day.
const std::string& LogFileContent(int lines = 100'000) {
  static std::map<int, std::string> contents;
  std::string& content = contents[lines];
  if (content.empty())
    content = [&] {
      const std::string value = Utf8ToCp949("Ardenkeep : Full Backup 완료");
      std::string out = "[Ardenkeep Log]\r\n";
      const int64_t first_day = DaysFromCivil(2024, 1, 31);
      for (int i = 0; i < lines; ++i) {
        const int64_t ms_of_month = int64_t{i} * (30LL * 86'400'000 / lines);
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

// Everything the event log needs, none of it touched except the file system: the server is
// never asked, events go to the file.
struct LogSetup {
  fakes::TempDir dir;
  PosixFileSystem fs;
  fakes::FakeClock clock{LocalTime{2024, 3, 1, 10, 0, 0, 0, 5}, std::chrono::milliseconds(1)};
  ProcessValues values;
  // Lax: a benchmark times the log; the tests check the statements.
  fakes::ScriptedSql server{fakes::ScriptedSql::Unscripted::kAnswer};
  Settings service_settings = fakes::TestSettings();
  ComSql sql{server, values, service_settings};
  Bookkeeping bookkeeping{sql, values};
  SettingsFile settings{fs, dir.dir()};
  std::optional<EventLog> log;

  LogSetup() {
    values.ExeDir = dir.dir();
    values.LogSinkMode = LogSink::kFileOnly;
    NewLog();
  }
  // A fresh event log, as after a start.
  void NewLog() {
    log.emplace(values, bookkeeping, fs, clock, settings);
    values.LastFileLogLine.clear();
  }
  std::string Path() const { return dir.dir() + LogFile::kFileName; }
  void Reset(int lines = 100'000) { fakes::WriteWholeFile(Path(), LogFileContent(lines)); }
};

void BM_TrimFileLog(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  LogSetup setup;
  int64_t peak_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup.Reset(lines);
    const bench::PeakMemory peak;
    state.ResumeTiming();
    setup.log->TrimFileLog(kToday);
    state.PauseTiming();
    peak_kib = std::max(peak_kib, peak.GrowthKib());
    state.ResumeTiming();
  }
  state.counters["peak_rise_kib"] = static_cast<double>(peak_kib);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(LogFileContent(lines).size()));
}

void BM_AwkSameFilter(benchmark::State& state) {
  LogSetup setup;
  const std::string command = AwkCommand(setup.Path());
  // Both must leave the same bytes, or the comparison means nothing.
  setup.Reset();
  setup.log->TrimFileLog(kToday);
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

// The 100k-line file of a log with the trim day first, as the first tick's trim leaves a new
// file: the log section ends the file, so lines can be appended.
std::string AppendableContent() {
  const std::string& trimmed_later = LogFileContent();
  const std::string clear = "[LogClear]\r\nDate=2024-02-29\r\n";
  return clear + trimmed_later.substr(0, trimmed_later.size() - clear.size());
}

constexpr int kEvents = 100;

void BM_HundredEvents(benchmark::State& state) {
  LogSetup setup;
  const std::string content = AppendableContent();
  for (auto _ : state) {
    state.PauseTiming();
    fakes::WriteWholeFile(setup.Path(), content);
    setup.clock.Set(LocalTime{2024, 3, 1, 10, 0, 0, 0, 5});
    setup.NewLog();
    state.ResumeTiming();
    for (int i = 0; i < kEvents; ++i)
      setup.log->WriteFileLog("Database 접속실패!!! " + std::to_string(i));
    setup.log->FlushFileLog();
  }
}
BENCHMARK(BM_HundredEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrintfSameLines(benchmark::State& state) {
  LogSetup setup;
  const std::string content = AppendableContent();
  // The lines the events wrote, appended by the shell instead.
  fakes::WriteWholeFile(setup.Path(), content);
  for (int i = 0; i < kEvents; ++i)
    setup.log->WriteFileLog("Database 접속실패!!! " + std::to_string(i));
  const std::string expected = fakes::ReadWholeFile(setup.Path());
  std::string script;
  for (size_t at = content.size(); at < expected.size();) {
    const size_t end = expected.find("\r\n", at);
    script +=
        "printf '%s\\r\\n' '" + expected.substr(at, end - at) + "' >> '" + setup.Path() + "'\n";
    at = end + 2;
  }
  // The lines on disk once, as the events' flush at the end of the tick puts them.
  script += "sync -d '" + setup.Path() + "'\n";
  const std::string script_path = setup.dir.File("append.sh");
  fakes::WriteWholeFile(script_path, script);
  const std::string command = "sh '" + script_path + "'";
  fakes::WriteWholeFile(setup.Path(), content);
  if (std::system(command.c_str()) != 0 || fakes::ReadWholeFile(setup.Path()) != expected) {
    state.SkipWithError("printf did not append the same lines");
    return;
  }
  double child_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fakes::WriteWholeFile(setup.Path(), content);
    const double before = ChildCpuSeconds();
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("sh failed");
    state.PauseTiming();
    child_cpu += ChildCpuSeconds() - before;
    state.ResumeTiming();
  }
  state.counters["sh_cpu_ms"] =
      benchmark::Counter(child_cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PrintfSameLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ardenkeep

int main(int argc, char** argv) {
  auto* trim = benchmark::RegisterBenchmark("BM_TrimFileLog", ardenkeep::BM_TrimFileLog);
  trim->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
  if (std::getenv("ARDENKEEP_BENCH_LARGE") != nullptr) trim->Arg(1'000'000);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

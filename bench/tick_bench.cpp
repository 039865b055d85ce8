// One tick with nothing due, through the real service objects over recording fakes of the SQL
// connection and the network: how long it takes, and how many SQL round trips and network calls
// it makes (reported as counters per tick).

#include <benchmark/benchmark.h>

#include "backup/backup_engine.h"
#include "db/bookkeeping.h"
#include "db/com_sql.h"
#include "keypart/keypart.h"
#include "log/event_log.h"
#include "monitor/mfunc.h"
#include "platform/linux/posix_file_system.h"
#include "service/scheduler.h"
#include "service/tf_trv_backup_main.h"
#include "settings/settings.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/fake_http_client.h"
#include "testing/fakes/fake_network.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

using fakes::ScriptedSql;

void AnswerLikeALiveServer(ScriptedSql& sql) {
  sql.OnPrefix("select CAST(PARSENAME", ScriptedSql::Value("", "15"));
  sql.OnPrefix("select CAST(SERVERPROPERTY('EngineEdition')", ScriptedSql::Value("", "3"));
  sql.OnExact("Select @@VERSION",
              ScriptedSql::Value("", "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5"));
  sql.OnPrefix("select count(*) from master", ScriptedSql::Value("", "0"));
  sql.OnPrefix("select C001 from", ScriptedSql::Value("C001", "CUST01"));
  sql.OnExact("select DB_NAME()", ScriptedSql::Value("", "StockHollow"));
  sql.OnPrefix("select Count(*) from sysobjects", ScriptedSql::Value("", "1"));
  sql.OnPrefix("select count(*) from", ScriptedSql::Value("", "1"));
  sql.OnPrefix("select C005 from", ScriptedSql::Rows({"C005"}, {{std::nullopt}}));
}

void BM_TickWithNothingDue(benchmark::State& bench) {
  fakes::TempDir home;
  PosixFileSystem fs;
  SettingsFile settings(fs, home.dir());
  settings.Write("DBServer", "Name", "127.0.0.1");
  settings.Write("DBServer", "ID", "sa");
  settings.Write("DBServer", "Password", "pw");
  settings.Write("DBServer", "DBPath", home.File("data"));
  settings.Write("Ardenkeep", "BKPath", home.File("backup"));
  settings.Write("Ardenkeep", "FullType", "2");
  settings.Write("Ardenkeep", "FullDay1", "금");
  settings.Write("Ardenkeep", "FullTime", "17:00");
  settings.Write("Ardenkeep", "Save", "4");
  settings.Write("Ardenkeep", "VendorHost", "monitor.example");

  fakes::FakeClock clock(LocalTime{2024, 3, 15, 10, 0, 0, 0, 6});  // a Friday morning
  ProcessValues values;
  ServiceState state;
  // Lax: a benchmark times the tick; the tests check the statements.
  ScriptedSql connection{ScriptedSql::Unscripted::kAnswer};
  AnswerLikeALiveServer(connection);
  ComSql sql(connection, values, "FreeTDS");
  Bookkeeping bookkeeping(sql, values);
  EventLog log(values, bookkeeping, fs, clock, settings);
  sql.SetEventLogger(&log);
  fakes::FakeNetwork network;
  network.addresses["monitor.example"] = "127.0.0.1";
  fakes::FakeHttpClient http;
  TdMFunc monitor(values, ReadExtraSettings(settings).Monitor, network, http);
  BackupEngine backups(state, values, sql, fs, clock, log, monitor);
  KeyPart keypart(sql, clock, log, monitor, state);
  Scheduler scheduler(state, clock, log, monitor, backups, keypart);
  TfTrvBackupMain service(ServiceParts{state, values, clock, settings, "", home.dir(), sql,
                                       bookkeeping, log, monitor, keypart, scheduler, nullptr,
                                       nullptr});
  bool started = false;
  service.ServiceStart(started);

  size_t statements = 0, opens = 0, lookups = 0, sockets = 0, http_calls = 0;
  int64_t ticks = 0;
  for (auto _ : bench) {
    const size_t log_before = connection.log.size(), opens_before = connection.opens.size();
    const size_t lookups_before = network.lookups.size(), sockets_before = network.calls.size();
    const size_t http_before = http.gets.size() + http.posts.size();
    service.Timer1Timer();
    opens += connection.opens.size() - opens_before;
    statements += connection.log.size() - log_before;
    lookups += network.lookups.size() - lookups_before;
    sockets += network.calls.size() - sockets_before;
    http_calls += http.gets.size() + http.posts.size() - http_before;
    ++ticks;
  }
  statements -= 2 * opens;  // the log counts each open and close as an entry
  const auto per_tick = [&](size_t n) { return static_cast<double>(n) / ticks; };
  bench.counters["sql_statements"] = per_tick(statements);
  bench.counters["sql_connects"] = per_tick(opens);
  bench.counters["name_lookups"] = per_tick(lookups);
  bench.counters["socket_exchanges"] = per_tick(sockets);
  bench.counters["http_requests"] = per_tick(http_calls);
}
BENCHMARK(BM_TickWithNothingDue);

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

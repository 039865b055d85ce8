// A real connect as the service makes it (login, the three capability queries, disconnect)
// through unixODBC and the FreeTDS ODBC driver, beside the same round trip made with FreeTDS's
// own db-lib, both against the SQL Server stand-in on 127.0.0.1. The ODBC path should stay
// within 2x of db-lib.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/dblib_round_trip.h"
#include "db/odbc_connection.h"
#include "db/sql_helpers.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

const char* const kCapabilityQueries[] = {
    "select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 4) AS INT) ",
    "select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 3) AS INT) ",
    "select CAST(SERVERPROPERTY('EngineEdition') AS INT) ",
};

standin::StandinProcess& Server() {
  static standin::StandinProcess server("[database StockHollow]\n");
  return server;
}

void BM_OdbcConnectDatabase(benchmark::State& state) {
  ProcessValues values;
  Settings settings;
  settings.DbHost = "127.0.0.1," + std::to_string(Server().port());
  settings.DbUser = "sa";
  settings.DbPassword = "standin";
  settings.OdbcDriver = "FreeTDS";
  values.CurrentDatabase = "StockHollow";
  OdbcConnection connection;
  ComSql sql(connection, values, settings);
  for (auto _ : state) {
    if (!sql.ConnectDatabase()) {
      state.SkipWithError("ConnectDatabase failed");
      break;
    }
    sql.DisconnectDatabase();
  }
  benchmark::DoNotOptimize(values.CompressionSupported);
}
BENCHMARK(BM_OdbcConnectDatabase)->Unit(benchmark::kMillisecond);

void BM_DbLibConnectDatabase(benchmark::State& state) {
  DbLibSession session;
  const std::string server = "127.0.0.1:" + std::to_string(Server().port());
  for (auto _ : state) {
    if (!session.ConnectDatabase(server, "sa", "standin", "StockHollow", kCapabilityQueries)) {
      state.SkipWithError("dbopen failed");
      break;
    }
  }
}
BENCHMARK(BM_DbLibConnectDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

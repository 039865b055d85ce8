#include "bench/run_once_direct.h"

#include <memory>
#include <utility>

#include "app/exit_status.h"
#include "app/service_assembly.h"
#include "db/odbc_connection.h"
#include "db/odbc_options.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace ardenkeep::bench {

int RunOnceDirect(const std::string& home, const LocalTime& now, std::ostream& diagnostics) {
  const Platform platform;
  const std::unique_ptr<FileSystem> fs = platform.MakeFileSystem();
  const std::unique_ptr<Clock> clock = platform.MakeClock(now);
  Settings settings = ReadSettings(SettingsFile(*fs, home), "", home);
  OdbcConnection odbc(ReadOdbcOptions(settings.OdbcOptions).options);
  const std::unique_ptr<Network> network = platform.MakeNetwork();
  const std::unique_ptr<HttpClient> http = platform.MakeHttpClient();
  ServiceAssembly assembly(
      ServicePorts{*fs, *clock, odbc, *network, *http,
                   [&platform] { return platform.MakeServiceControl(); }, nullptr, &diagnostics},
      ServiceOptions{home, "", kStatementTimeLimit, std::move(settings), platform.ComputerName(),
                     platform.Companion()});
  TfTrvBackupMain& service = assembly.Service();
  bool started = false, stopped = false;
  service.ServiceStart(started);
  service.Timer1Timer();
  service.ServiceStop(stopped);
  return OnceExitStatus(service.LastTickOutcome(), service.LastTickTally().JobFailures);
}

}  // namespace ardenkeep::bench

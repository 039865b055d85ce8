// systemd-standin: the service manager's D-Bus interface on a private bus, with scripted units,
// for tests and demos. See README.md.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "testing/systemd-standin/bus_service.h"

namespace {

// Self-pipe: the read end goes to RunBusService as its stop descriptor, the write end is used only
// by the signal handler.
int stop_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  // One byte makes the read end readable; write may be called from a signal handler, and its
  // result is ignored because nothing can be done about it there.
  [[maybe_unused]] const ssize_t n = ::write(stop_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  ardenkeep::systemd_standin::ServiceOptions options;
  pid_t parent = 0;
  CLI::App app{"Service-manager stand-in for tests"};
  app.add_option("--bus", options.bus_address, "D-Bus address of the private bus")->required();
  app.add_option("--unit-dir", options.unit_dir, "folder of unit files")->required();
  app.add_option("--config", options.config_path, "INI file of scripted units");
  app.add_option("--control", options.control_path, "file of control lines applied as appended");
  app.add_option("--record", options.record_path, "file that receives one record per line")
      ->required();
  app.add_option("--parent", parent, "stop when this process ends");
  app.add_flag("--echo", options.echo, "also print every record on stderr");
  CLI11_PARSE(app, argc, argv);

  if (parent != 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal is armed before this check, so a parent ending later still triggers
    // SIGTERM, while one that ended earlier is caught here.
    if (::getppid() != parent) return 0;  // the parent is already gone
  }
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return 1;
  // SIGTERM and SIGINT both stop the service through the pipe; SIGPIPE is ignored so a write to a
  // vanished peer fails instead of ending the process.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return ardenkeep::systemd_standin::RunBusService(options, stop_pipe[0]);
}

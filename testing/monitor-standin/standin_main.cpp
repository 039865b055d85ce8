// monitor-standin: the monitoring server's line protocol and HTTP endpoints on 127.0.0.1, for
// tests and demos. See README.md.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "testing/monitor-standin/standin_server.h"

namespace {

int stop_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  ardenkeep::standin::ServerOptions options;
  std::vector<std::string> settings;
  pid_t parent = 0;
  CLI::App app{"Monitoring-server stand-in for tests"};
  app.add_option("--port", options.line_port, "TCP port of the line protocol (0: a free one)");
  app.add_option("--http-port", options.http_port, "HTTP port (0: a free one)");
  app.add_option("--record", options.record_path, "file that receives one record per line")
      ->required();
  app.add_option("--control", options.control_path, "settings file re-read while running");
  app.add_option("--files", options.files_dir, "folder served to GET requests");
  app.add_option("--set", settings, "initial setting key=value (repeatable)");
  app.add_option("--parent", parent, "stop when this process ends");
  app.add_flag("--echo", options.echo, "also print every record on stderr");
  CLI11_PARSE(app, argc, argv);

  for (const auto& s : settings) {
    if (!options.switches.Apply(s)) {
      std::fprintf(stderr, "monitor-standin: unknown setting %s\n", s.c_str());
      return 2;
    }
  }
  if (parent != 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;  // the parent is already gone
  }
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return ardenkeep::standin::RunServer(std::move(options), stop_pipe[0]);
}

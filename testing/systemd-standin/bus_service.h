#pragma once

#include <string>

namespace ardenkeep::systemd_standin {

struct ServiceOptions {
  std::string bus_address;   // the private bus to serve org.freedesktop.systemd1 on
  std::string unit_dir;      // where unit files are found (and installed by clients)
  std::string config_path;   // INI file of scripted units; empty: none
  std::string control_path;  // file of control lines applied while running; empty: none
  std::string record_path;   // one record per line
  bool echo = false;         // records also go to stderr
};

// Serves the manager until `stop_fd` becomes readable. Prints "READY" on stdout once the name
// is owned. Returns the exit status: 0 after a stop, 1 when the bus fails, 2 for a bad
// configuration.
int RunBusService(const ServiceOptions& options, int stop_fd);

}  // namespace ardenkeep::systemd_standin

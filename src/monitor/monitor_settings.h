#pragma once

#include <string>

namespace ardenkeep {

// Where the monitoring server lives. Read from the settings file (section Ardenkeep, scrambled
// like every other entry); with no host configured nothing is resolved and nothing is sent.
struct MonitorSettings {
  std::string VendorHost;    // host name or address; for HTTP "host:port" is accepted too
  std::string FallbackHost;  // tried for the socket address only when VendorHost does not resolve
  int MonitorPort = 0;       // port of the line protocol (the settings read sets the default)
};

}  // namespace ardenkeep

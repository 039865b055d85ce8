#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ardenkeep::standin {

// How the stand-in behaves; changed by "key=value" settings (README.md lists them).
struct Switches {
  std::string line = "answer";  // answer | silent | close | refuse | reset | reset-silent
  std::string probe_reply = "012PNG1013PNG";
  std::string http = "answer";     // answer | 500 | stall | truncate | drip
  std::string http_scope = "all";  // all | reports | files: which requests a fault of `http` hits
  int drip_ms = 100;               // http=drip: one byte of the answer every this many ms
  std::string probe_body = "1";
  std::string big_path;  // a GET of this target answers big_bytes made-up bytes ("": none)
  uint64_t big_bytes = 0;

  // Applies one "key=value" (value in record escaping); false when key or value is unknown.
  bool Apply(const std::string& setting);
};

struct ServerOptions {
  int line_port = 0;  // 0: a free port
  int http_port = 0;
  std::string record_path;
  std::string control_path;  // optional: settings file re-read while running
  std::string files_dir;     // optional: folder served to GET requests
  bool echo = false;         // every record also goes to stderr
  Switches switches;
};

// Serves both ports on 127.0.0.1 until `stop_fd` turns readable. Prints the listening line with
// the actual ports once both listen. Returns the process exit code.
int RunServer(ServerOptions options, int stop_fd);

}  // namespace ardenkeep::standin

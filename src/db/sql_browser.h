#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "monitor/network.h"

namespace ardenkeep {

inline constexpr int kSqlBrowserPort = 1434;

// The SQL Server Browser (UDP 1434), which tells a client the TCP port of a named instance. The
// service asks it itself instead of leaving that to the driver: the driver asks again on every
// connect and takes 16 s to give up each time, and its failure does not say that the lookup
// failed. Here one lookup serves a whole tick or the start: its answer, or its failure, is kept
// until Forget.
class SqlBrowser {
 public:
  // `wait` is the wait after each of `tries` requests. The defaults are the service's; tests pass
  // short ones.
  explicit SqlBrowser(Network& network, int port = kSqlBrowserPort,
                      std::chrono::milliseconds wait = std::chrono::seconds(1), int tries = 3);

  // The server to connect to for the DBServer Name `host`: "machine,port" for
  // "machine\instance", any other form unchanged. Raises ArdenkeepError ("SQL Server Browser on
  // <machine> did not answer for instance <instance> (UDP 1434)") when no answer came, or when
  // the machine does not resolve or the answer gives no TCP port for the instance.
  std::string ServerName(const std::string& host);
  // The next ServerName asks the Browser again.
  void Forget() { kept_.reset(); }

 private:
  std::string LookUp(const std::string& machine, const std::string& instance);

  Network& network_;
  int port_;
  std::chrono::milliseconds wait_;
  int tries_;
  struct Kept {
    std::string host;
    std::string server;  // empty: the lookup failed, with `error`
    std::string error;
  };
  std::optional<Kept> kept_;
};

// The TCP port of `instance` (ASCII case ignored) in a Browser answer: 0x05, a 16-bit
// little-endian length, then per instance "ServerName;S;InstanceName;I;...;tcp;PORT;;". Nothing
// when the answer is not one or gives no TCP port for that instance.
std::optional<int> InstancePortFromAnswer(const std::string& answer, const std::string& instance);

}  // namespace ardenkeep

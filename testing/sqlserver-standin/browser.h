#pragma once

// The SQL Server Browser's answer on UDP: how clients find the TCP port of a named instance.
// A request is one datagram: 0x02 or 0x03 (every instance), or 0x04 followed by an instance
// name (that instance only, no answer when the name is not ours). The answer is 0x05, a
// little-endian 16-bit length and "ServerName;S;InstanceName;I;IsClustered;No;Version;V;tcp;
// PORT;;".

#include <optional>
#include <string>

#include "config.h"
#include "session.h"

namespace ardenkeep::standin {

// The answer to one request datagram, or nothing when the request is not for this instance or
// not understood.
std::optional<std::string> BrowserAnswer(const std::string& request, const Config& config,
                                         int tcp_port);

// Answers requests on 127.0.0.1:udp_port until `stop_fd` becomes readable. False with a
// message when the port cannot be bound (the caller reports it before listening).
class BrowserResponder {
 public:
  BrowserResponder(const Config& config, int tcp_port) : config_(config), tcp_port_(tcp_port) {}
  ~BrowserResponder();
  bool Bind(int udp_port, std::string* error);
  // Each request received is also a line of `trace` (when given): "-- browser request for
  // instance NAME", or "for every instance".
  void Serve(int stop_fd, TraceLog* trace);

 private:
  const Config& config_;
  int tcp_port_;
  int fd_ = -1;
};

}  // namespace ardenkeep::standin

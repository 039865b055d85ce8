#pragma once

#include "monitor/network.h"

namespace ardenkeep {

// The monitoring channel's sockets: getaddrinfo for IPv4 names, blocking connect (the operating
// system's connect time-out), and poll() bounding every write and wait. A reply is read from
// what is already pending, so reading never waits, and at most kMaxSocketReplyBytes of it.
class PosixNetwork : public Network {
 public:
  std::string ResolveIpv4(const std::string& host) override;
  int Exchange(const std::string& ip, int port, const std::string& request, std::string& reply,
               std::chrono::milliseconds stream_limit,
               std::chrono::milliseconds reply_wait) override;
  int Send(const std::string& ip, int port, const std::string& data,
           std::chrono::milliseconds stream_limit) override;
  std::optional<std::string> AskDatagram(const std::string& ip, int port,
                                         const std::string& request,
                                         std::chrono::milliseconds wait) override;
};

}  // namespace ardenkeep

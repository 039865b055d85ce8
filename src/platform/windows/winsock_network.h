#pragma once

#include "monitor/network.h"

namespace ardenkeep {

// The monitoring channel's sockets on Winsock: getaddrinfo for IPv4 names, blocking connect (the
// system's connect time-out), and WSAPoll bounding every write and wait. A reply is read from
// what is already pending, so reading never waits, and at most kMaxSocketReplyBytes of it.
// The object holds the process's use of Winsock (WSAStartup) for as long as it lives.
class WinsockNetwork : public Network {
 public:
  WinsockNetwork();
  ~WinsockNetwork() override;
  WinsockNetwork(const WinsockNetwork&) = delete;
  WinsockNetwork& operator=(const WinsockNetwork&) = delete;

  std::string ResolveIpv4(const std::string& host) override;
  int Exchange(const std::string& ip, int port, const std::string& request, std::string& reply,
               std::chrono::milliseconds stream_limit,
               std::chrono::milliseconds reply_wait) override;
  int Send(const std::string& ip, int port, const std::string& data,
           std::chrono::milliseconds stream_limit) override;
  std::optional<std::string> AskDatagram(const std::string& ip, int port,
                                         const std::string& request,
                                         std::chrono::milliseconds wait) override;

 private:
  // False when Winsock could not be started: nothing resolves and nothing connects.
  bool started_ = false;
};

}  // namespace ardenkeep

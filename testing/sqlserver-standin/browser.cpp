#include "browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sql_lexer.h"

namespace ardenkeep::standin {

namespace {

constexpr char kAllInstances = 0x02;     // broadcast form
constexpr char kAllInstancesOne = 0x03;  // unicast form
constexpr char kOneInstance = 0x04;      // followed by the instance name
constexpr char kServerResponse = 0x05;

}  // namespace

std::optional<std::string> BrowserAnswer(const std::string& request, const Config& config,
                                         int tcp_port) {
  if (request.empty()) return std::nullopt;
  if (request[0] == kOneInstance) {
    // The name ends at the first NUL, if the client sent one.
    const std::string name = request.substr(1, request.find('\0', 1) - 1);
    if (Upper(name) != Upper(config.instance_name)) return std::nullopt;
  } else if (request[0] != kAllInstances && request[0] != kAllInstancesOne) {
    return std::nullopt;
  }
  const std::string data = "ServerName;" + config.server_name + ";InstanceName;" +
                           config.instance_name + ";IsClustered;No;Version;" +
                           config.product_version + ";tcp;" + std::to_string(tcp_port) + ";;";
  std::string answer(1, kServerResponse);
  answer += static_cast<char>(data.size() & 0xFF);
  answer += static_cast<char>((data.size() >> 8) & 0xFF);
  return answer + data;
}

BrowserResponder::~BrowserResponder() {
  if (fd_ >= 0) close(fd_);
}

bool BrowserResponder::Bind(int udp_port, std::string* error) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(udp_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = "cannot bind the browser port 127.0.0.1:" + std::to_string(udp_port) +
             "/udp: " + std::strerror(errno);
    return false;
  }
  return true;
}

void BrowserResponder::Serve(int stop_fd, TraceLog* trace) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    char buf[1024];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n =
        recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n <= 0) continue;
    const std::string request(buf, static_cast<size_t>(n));
    if (trace != nullptr) {
      trace->Write(request[0] == kOneInstance ? "-- browser request for instance " +
                                                    request.substr(1, request.find('\0', 1) - 1)
                                              : "-- browser request for every instance");
    }
    const auto answer = BrowserAnswer(request, config_, tcp_port_);
    if (answer)
      sendto(fd_, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
  }
}

}  // namespace ardenkeep::standin

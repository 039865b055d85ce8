/*
 * Gives the Linux network adapter its sockets: IPv4 TCP connections, wrapped as stream sockets for
 * the exchange and send routines shared with other platforms, and a single UDP question and
 * answer. The connect blocks, then each send and receive is non-blocking and waits for readiness
 * with poll against a steady-clock deadline. Failures while waiting or sending throw through
 * RaiseSocket, which the datagram path turns into no answer.
 */
#include "platform/linux/posix_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/error.h"
#include "platform/channel_limits.h"
#include "platform/ipv4_lookup.h"
#include "platform/socket_exchange.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Owns one descriptor and closes it on destruction; a negative fd from a failed socket call is
// held but never closed, so callers check fd() first.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` until `deadline`. Returns the poll revents, or 0 when the time ran out.
short WaitFor(int fd, short events, steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Each pass asks MillisecondsLeft for the time still left before the same deadline, so a poll
    // interrupted by a signal retries without stretching the wait.
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) RaiseSocket("wait", std::strerror(errno));
  }
}

int SocketError(int fd) {
  int error = 0;
  socklen_t len = sizeof(error);
  // A failing getsockopt reports its own errno; otherwise this is the socket's pending error, 0
  // when there is none.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
  return error;
}

// A connected TCP socket, for the exchange shared with the other platforms.
class PosixStream : public StreamSocket {
 public:
  explicit PosixStream(int fd) : socket_(fd) {}
  int Wait(bool write, steady_clock::time_point deadline) override {
    const short seen = WaitFor(socket_.fd(), write ? POLLOUT : POLLIN, deadline);
    // Any returned event counts as ready, POLLHUP included; POLLERR or POLLNVAL also sets kBroken.
    return (seen != 0 ? kReady : 0) | ((seen & (POLLERR | POLLNVAL)) ? kBroken : 0);
  }
  size_t SendSome(const char* data, size_t size) override {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a return of 0 means nothing went out
    // this time.
    const ssize_t n = ::send(socket_.fd(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      RaiseSocket("write", std::strerror(errno));
    }
    return 0;
  }
  size_t Pending() override {
    int pending = 0;
    if (::ioctl(socket_.fd(), FIONREAD, &pending) != 0) return 0;
    return static_cast<size_t>(std::max(pending, 0));
  }
  size_t ReadSome(char* data, size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(socket_.fd(), data, size, MSG_DONTWAIT);
      if (n > 0) return static_cast<size_t>(n);
      // 0 stands for the peer's orderly close and for every error but EINTR, EAGAIN included.
      if (n == 0 || errno != EINTR) return 0;
    }
  }
  void ShutdownSend() override { ::shutdown(socket_.fd(), SHUT_WR); }
  std::string PendingError() override { return std::strerror(SocketError(socket_.fd())); }

 private:
  Socket socket_;
};

// Opens a TCP connection to a dotted IPv4 address; nullptr when that is not possible.
std::unique_ptr<StreamSocket> Connect(const std::string& ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (port < 1 || port > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return nullptr;
  }
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto stream = std::make_unique<PosixStream>(fd);
  // The connect has no deadline of its own; on success the returned stream already owns fd.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return stream;
  // An interrupted connect carries on in the background; its outcome is the pending error.
  if (errno == EINTR) {
    pollfd p{fd, POLLOUT, 0};
    // Waits without limit for the background connect to finish; SocketError then says whether it
    // worked.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    if (SocketError(fd) == 0) return stream;
  }
  return nullptr;
}

}  // namespace

std::string PosixNetwork::ResolveIpv4(const std::string& host) { return LookUpIpv4(host); }

int PosixNetwork::Exchange(const std::string& ip, int port, const std::string& request,
                           std::string& reply, milliseconds stream_limit, milliseconds reply_wait) {
  return ExchangeOn(Connect(ip, port), request, reply, stream_limit, reply_wait);
}

int PosixNetwork::Send(const std::string& ip, int port, const std::string& data,
                       milliseconds stream_limit) {
  return SendOn(Connect(ip, port), data, stream_limit);
}

std::optional<std::string> PosixNetwork::AskDatagram(const std::string& ip, int port,
                                                     const std::string& request,
                                                     milliseconds wait) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (port < 1 || port > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
    return std::nullopt;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // Connected, so only that peer's datagrams arrive, and a refusal (ICMP port unreachable) ends
  // the wait at once instead of after it.
  if (socket.fd() < 0 ||
      ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) < 0)
    return std::nullopt;
  const auto deadline = steady_clock::now() + wait;
  for (;;) {
    try {
      // A poll failure thrown by RaiseSocket ends in no answer, as a time-out does.
      if (WaitFor(socket.fd(), POLLIN, deadline) == 0) return std::nullopt;
    } catch (const ArdenkeepError&) {
      return std::nullopt;
    }
    // recv cuts a longer datagram to kMaxDatagramBytes; an empty datagram comes back as an empty
    // answer.
    std::string answer(kMaxDatagramBytes, '\0');
    const ssize_t n = ::recv(socket.fd(), answer.data(), answer.size(), MSG_DONTWAIT);
    if (n >= 0) {
      answer.resize(static_cast<size_t>(n));
      return answer;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
  }
}

}  // namespace ardenkeep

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

#include "common/error.h"
#include "platform/channel_limits.h"
#include "platform/ipv4_lookup.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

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

[[noreturn]] void Raise(const std::string& what, int error) {
  throw ArdenkeepError("Socket " + what + " error: " + std::strerror(error));
}

// Rounded up, so a wait never ends before its limit.
int MillisecondsLeft(steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
  return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, 1 << 30));
}

// Waits for `events` until `deadline`. Returns the poll revents, or 0 when the time ran out.
short WaitFor(int fd, short events, steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) Raise("wait", errno);
  }
}

int PendingError(int fd) {
  int error = 0;
  socklen_t len = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
  return error;
}

// Opens a TCP connection to a dotted IPv4 address; -1 when that is not possible.
int Connect(const std::string& ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (port < 1 || port > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return -1;
  }
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
  // An interrupted connect carries on in the background; its outcome is the pending error.
  if (errno == EINTR) {
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    if (PendingError(fd) == 0) return fd;
  }
  ::close(fd);
  return -1;
}

void WriteAll(int fd, const std::string& data, steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < data.size()) {
    const short ready = WaitFor(fd, POLLOUT, deadline);
    if (ready == 0) throw ArdenkeepError("Socket write timed out");
    if (ready & (POLLERR | POLLNVAL)) Raise("write", PendingError(fd));
    const ssize_t n =
        ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      Raise("write", errno);
    }
  }
}

// Takes up to `count` bytes that are already pending, without waiting. A reset or close ends the
// read with what was taken: the bytes a peer sent before it reset the connection are still its
// answer.
std::string ReadPending(int fd, size_t count) {
  std::string data(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::recv(fd, data.data() + done, count - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  data.resize(done);
  return data;
}

}  // namespace

std::string PosixNetwork::ResolveIpv4(const std::string& host) { return LookUpIpv4(host); }

int PosixNetwork::Exchange(const std::string& ip, int port, const std::string& request,
                           std::string& reply, milliseconds stream_limit, milliseconds reply_wait) {
  const Socket socket(Connect(ip, port));
  if (socket.fd() < 0) return kSocketConnectFailed;
  WriteAll(socket.fd(), request, steady_clock::now() + stream_limit);

  // Any event ends the wait, an error (a reset) included; what was pending is judged either way.
  if (WaitFor(socket.fd(), POLLIN, steady_clock::now() + reply_wait) == 0) return kSocketNoReply;
  // One look at what is pending; a peer that closed or reset without a word leaves nothing.
  int pending = 0;
  if (::ioctl(socket.fd(), FIONREAD, &pending) != 0) pending = 0;
  reply = ReadPending(socket.fd(),
                      std::min(static_cast<size_t>(std::max(pending, 0)), kMaxSocketReplyBytes));
  return kSocketDone;
}

int PosixNetwork::Send(const std::string& ip, int port, const std::string& data,
                       milliseconds stream_limit) {
  const Socket socket(Connect(ip, port));
  if (socket.fd() < 0) return kSocketConnectFailed;
  WriteAll(socket.fd(), data, steady_clock::now() + stream_limit);
  // Ends our side cleanly, so the line is delivered before the connection goes away.
  ::shutdown(socket.fd(), SHUT_WR);
  return kSocketDone;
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
      if (WaitFor(socket.fd(), POLLIN, deadline) == 0) return std::nullopt;
    } catch (const ArdenkeepError&) {
      return std::nullopt;
    }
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

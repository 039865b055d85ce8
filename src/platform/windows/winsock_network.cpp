#include "platform/windows/winsock_network.h"

// winsock2.h must come before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "common/error.h"
#include "platform/channel_limits.h"
#include "platform/ipv4_lookup.h"
#include "platform/windows/wide_text.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

[[noreturn]] void Raise(const std::string& what, int error) {
  throw ArdenkeepError("Socket " + what + " error: " + SystemMessage(static_cast<DWORD>(error)));
}

// Rounded up, so a wait never ends before its limit.
int MillisecondsLeft(steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
  return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, 1 << 30));
}

// Waits for `events` until `deadline`. Returns the poll revents, or 0 when the time ran out.
short WaitFor(SOCKET s, short events, steady_clock::time_point deadline) {
  WSAPOLLFD p{s, events, 0};
  const int n = ::WSAPoll(&p, 1, MillisecondsLeft(deadline));
  if (n == SOCKET_ERROR) Raise("wait", ::WSAGetLastError());
  return n > 0 ? p.revents : 0;
}

int PendingError(SOCKET s) {
  int error = 0;
  int len = sizeof(error);
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0)
    return ::WSAGetLastError();
  return error;
}

// Opens a blocking TCP connection to a dotted IPv4 address and then makes the socket
// non-blocking, so every later step is bounded by a wait; INVALID_SOCKET when that is not
// possible.
SOCKET Connect(const std::string& ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (port < 1 || port > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return INVALID_SOCKET;
  }
  addr.sin_port = ::htons(static_cast<u_short>(port));
  // Not inherited: a program the service starts must not hold its connections open.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return s;
  u_long non_blocking = 1;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::ioctlsocket(s, FIONBIO, &non_blocking) == 0) {
    return s;
  }
  ::closesocket(s);
  return INVALID_SOCKET;
}

void WriteAll(SOCKET s, const std::string& data, steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < data.size()) {
    const short ready = WaitFor(s, POLLWRNORM, deadline);
    if (ready == 0) throw ArdenkeepError("Socket write timed out");
    if (ready & (POLLERR | POLLNVAL)) Raise("write", PendingError(s));
    const int chunk = static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20));
    const int n = ::send(s, data.data() + done, chunk, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) {
      Raise("write", ::WSAGetLastError());
    }
  }
}

// Takes up to `count` bytes that are already pending, without waiting. A reset or close ends the
// read with what was taken: the bytes a peer sent before it reset the connection are still its
// answer.
std::string ReadPending(SOCKET s, size_t count) {
  std::string data(count, '\0');
  size_t done = 0;
  while (done < count) {
    const int n = ::recv(s, data.data() + done, static_cast<int>(count - done), 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

}  // namespace

WinsockNetwork::WinsockNetwork() {
  WSADATA data;
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockNetwork::~WinsockNetwork() {
  if (started_) ::WSACleanup();
}

std::string WinsockNetwork::ResolveIpv4(const std::string& host) {
  return started_ ? LookUpIpv4(host) : "";
}

int WinsockNetwork::Exchange(const std::string& ip, int port, const std::string& request,
                             std::string& reply, milliseconds stream_limit,
                             milliseconds reply_wait) {
  if (!started_) return kSocketConnectFailed;
  const Socket socket(Connect(ip, port));
  if (socket.get() == INVALID_SOCKET) return kSocketConnectFailed;
  WriteAll(socket.get(), request, steady_clock::now() + stream_limit);

  // Any event ends the wait, an error (a reset) included; what was pending is judged either way.
  if (WaitFor(socket.get(), POLLRDNORM, steady_clock::now() + reply_wait) == 0)
    return kSocketNoReply;
  // One look at what is pending; a peer that closed or reset without a word leaves nothing.
  u_long pending = 0;
  if (::ioctlsocket(socket.get(), FIONREAD, &pending) != 0) pending = 0;
  reply = ReadPending(socket.get(), std::min<size_t>(pending, kMaxSocketReplyBytes));
  return kSocketDone;
}

int WinsockNetwork::Send(const std::string& ip, int port, const std::string& data,
                         milliseconds stream_limit) {
  if (!started_) return kSocketConnectFailed;
  const Socket socket(Connect(ip, port));
  if (socket.get() == INVALID_SOCKET) return kSocketConnectFailed;
  WriteAll(socket.get(), data, steady_clock::now() + stream_limit);
  // Ends our side cleanly, so the line is delivered before the connection goes away.
  ::shutdown(socket.get(), SD_SEND);
  return kSocketDone;
}

std::optional<std::string> WinsockNetwork::AskDatagram(const std::string& ip, int port,
                                                       const std::string& request,
                                                       milliseconds wait) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (!started_ || port < 1 || port > 65535 ||
      ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
    return std::nullopt;
  addr.sin_port = ::htons(static_cast<u_short>(port));
  const Socket socket(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  // Connected, so only that peer's datagrams arrive, and a refusal (ICMP port unreachable, seen
  // as WSAECONNRESET) ends the wait at once instead of after it.
  if (socket.get() == INVALID_SOCKET ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::send(socket.get(), request.data(), static_cast<int>(request.size()), 0) == SOCKET_ERROR)
    return std::nullopt;
  try {
    if (WaitFor(socket.get(), POLLRDNORM, steady_clock::now() + wait) == 0) return std::nullopt;
  } catch (const ArdenkeepError&) {
    return std::nullopt;
  }
  std::string answer(kMaxDatagramBytes, '\0');
  const int n = ::recv(socket.get(), answer.data(), static_cast<int>(answer.size()), 0);
  if (n == SOCKET_ERROR) return std::nullopt;
  answer.resize(static_cast<size_t>(n));
  return answer;
}

}  // namespace ardenkeep

#include "platform/windows/winsock_network.h"

// winsock2.h must come before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

#include "common/error.h"
#include "platform/channel_limits.h"
#include "platform/ipv4_lookup.h"
#include "platform/socket_exchange.h"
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

std::string ErrorText(int error) { return SystemMessage(static_cast<DWORD>(error)); }

// Waits for `events` until `deadline`. Returns the poll revents, or 0 when the time ran out.
short WaitFor(SOCKET s, short events, steady_clock::time_point deadline) {
  WSAPOLLFD p{s, events, 0};
  const int n = ::WSAPoll(&p, 1, MillisecondsLeft(deadline));
  if (n == SOCKET_ERROR) RaiseSocket("wait", ErrorText(::WSAGetLastError()));
  return n > 0 ? p.revents : 0;
}

int SocketError(SOCKET s) {
  int error = 0;
  int len = sizeof(error);
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0)
    return ::WSAGetLastError();
  return error;
}

// A connected TCP socket, for the exchange shared with the other platforms.
class WinsockStream : public StreamSocket {
 public:
  explicit WinsockStream(SOCKET s) : socket_(s) {}
  int Wait(bool write, steady_clock::time_point deadline) override {
    const short seen = WaitFor(socket_.get(), write ? POLLWRNORM : POLLRDNORM, deadline);
    return (seen != 0 ? kReady : 0) | ((seen & (POLLERR | POLLNVAL)) ? kBroken : 0);
  }
  size_t SendSome(const char* data, size_t size) override {
    const int n = ::send(socket_.get(), data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) {
      RaiseSocket("write", ErrorText(::WSAGetLastError()));
    }
    return 0;
  }
  size_t Pending() override {
    u_long pending = 0;
    return ::ioctlsocket(socket_.get(), FIONREAD, &pending) == 0 ? pending : 0;
  }
  size_t ReadSome(char* data, size_t size) override {
    const int n = ::recv(socket_.get(), data, static_cast<int>(size), 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  void ShutdownSend() override { ::shutdown(socket_.get(), SD_SEND); }
  std::string PendingError() override { return ErrorText(SocketError(socket_.get())); }

 private:
  Socket socket_;
};

// Opens a blocking TCP connection to a dotted IPv4 address and then makes the socket
// non-blocking, so every later step is bounded by a wait; nullptr when that is not possible.
std::unique_ptr<StreamSocket> Connect(const std::string& ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (port < 1 || port > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return nullptr;
  }
  addr.sin_port = ::htons(static_cast<u_short>(port));
  // Not inherited: a program the service starts must not hold its connections open.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return nullptr;
  auto stream = std::make_unique<WinsockStream>(s);
  u_long non_blocking = 1;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::ioctlsocket(s, FIONBIO, &non_blocking) == 0) {
    return stream;
  }
  return nullptr;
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
  return ExchangeOn(Connect(ip, port), request, reply, stream_limit, reply_wait);
}

int WinsockNetwork::Send(const std::string& ip, int port, const std::string& data,
                         milliseconds stream_limit) {
  if (!started_) return kSocketConnectFailed;
  return SendOn(Connect(ip, port), data, stream_limit);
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

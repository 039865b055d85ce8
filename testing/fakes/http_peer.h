#pragma once

// A small HTTP peer for the tests of HTTP clients on Linux (POSIX sockets).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ardenkeep::fakes {

// One HTTP peer on 127.0.0.1: accepts connections one after another on its own thread and runs
// the script on each. Every wait is bounded, so a client that misbehaves fails its test instead
// of hanging it.
class HttpPeer {
 public:
  using Script = std::function<void(HttpPeer& peer, int fd)>;
  explicit HttpPeer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~HttpPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request heads and bodies read so far, one per connection.
  std::vector<std::string> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // One request: its head and as many body bytes as its Content-Length says.
  std::string ReadRequest(int fd) {
    std::string data;
    size_t body_at = std::string::npos;
    size_t length = 0;
    while (body_at == std::string::npos || data.size() < body_at + length) {
      char buffer[65536];
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
      if (body_at == std::string::npos && (body_at = data.find("\r\n\r\n")) != std::string::npos) {
        body_at += 4;
        const size_t at = data.find("Content-Length: ");
        if (at < body_at) length = std::stoul(data.substr(at + 16));
      }
    }
    std::lock_guard lock(mutex_);
    received_.push_back(data);
    return data;
  }
  static void Send(int fd, const std::string& data) {
    ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
  }
  // Keeps the connection open without a word until the client closes it (at most 5 s).
  static void Hold(int fd) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
  }

 private:
  void Run() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      script_(*this, fd);
      ::close(fd);
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

inline HttpPeer::Script Answering(std::string answer) {
  return [answer](HttpPeer& peer, int fd) {
    peer.ReadRequest(fd);
    HttpPeer::Send(fd, answer);
  };
}

inline std::string Answer(int status, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "Connection: close\r\n\r\n" + body;
}

}  // namespace ardenkeep::fakes

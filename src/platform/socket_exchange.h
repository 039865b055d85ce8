#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace ardenkeep {

// What a connected stream socket of the platform offers the exchange below. Every call returns
// at once, except Wait, which waits at most until its deadline.
class StreamSocket {
 public:
  // What Wait saw.
  static constexpr int kReady = 1;   // the socket can be read (or written) without waiting
  static constexpr int kBroken = 2;  // an error or a reset is pending on it

  virtual ~StreamSocket() = default;
  // Waits until the socket is readable (`write` false) or writable, or until `deadline`. The
  // events seen, 0 when the time ran out. A wait that fails raises ArdenkeepError (RaiseSocket).
  virtual int Wait(bool write, std::chrono::steady_clock::time_point deadline) = 0;
  // Sends what the socket takes now of `size` bytes: how many, 0 when it would have to wait. A
  // send that fails raises.
  virtual size_t SendSome(const char* data, size_t size) = 0;
  // How many bytes wait to be read; 0 when that cannot be told.
  virtual size_t Pending() = 0;
  // Reads what is already there, at most `size` bytes: how many, 0 when nothing more comes now
  // (the peer closed or reset, or nothing is pending).
  virtual size_t ReadSome(char* data, size_t size) = 0;
  // Ends the sending side cleanly.
  virtual void ShutdownSend() = 0;
  // The system's words for the error pending on the socket.
  virtual std::string PendingError() = 0;
};

// Raises the ArdenkeepError of a socket step that failed: "Socket <what> error: <detail>".
[[noreturn]] void RaiseSocket(const std::string& what, const std::string& detail);

// Milliseconds left until `deadline`, rounded up so a wait never ends before its limit.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// The monitoring channel's two TCP exchanges on a socket the adapter connected (nullptr when it
// could not), as the Network port describes them: writes bounded by `stream_limit`, the wait for
// a reply by `reply_wait`, the reply read from what is pending then.
int ExchangeOn(std::unique_ptr<StreamSocket> socket, const std::string& request, std::string& reply,
               std::chrono::milliseconds stream_limit, std::chrono::milliseconds reply_wait);
int SendOn(std::unique_ptr<StreamSocket> socket, const std::string& data,
           std::chrono::milliseconds stream_limit);

}  // namespace ardenkeep

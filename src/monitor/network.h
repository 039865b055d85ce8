#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ardenkeep {

// Outcome of a socket operation on the monitoring port, as the channel reports it to callers.
constexpr int kSocketDone = 0;            // sent (and, for an exchange, a reply was read)
constexpr int kSocketConnectFailed = -1;  // refused, unreachable or no usable address
constexpr int kSocketNoReply = -2;        // exchange only: nothing arrived in time

// Name resolution, the two TCP exchanges of the monitoring channel and a UDP request. Bytes go on
// the wire as given; the caller converts texts. Every connection is opened and closed within one
// call.
class Network {
 public:
  virtual ~Network() = default;

  // Dotted-decimal text of the first IPv4 address of `host`, or empty text when it does not
  // resolve.
  virtual std::string ResolveIpv4(const std::string& host) = 0;

  // Connects to `ip`:`port` (the operating system's connect time-out applies), writes all of
  // `request` within `stream_limit`, waits up to `reply_wait` for incoming data and then reads
  // the bytes pending at that moment into `reply` (bounded, later bytes are not read). Returns
  // kSocketDone, kSocketConnectFailed or kSocketNoReply. A write that fails or does not complete
  // within `stream_limit` raises ArdenkeepError. Once the wait has ended, nothing raises: a peer
  // that answered and reset the connection leaves its answer pending, and that answer is what
  // the caller judges; a reset or close with nothing pending gives kSocketDone with an empty
  // reply.
  virtual int Exchange(const std::string& ip, int port, const std::string& request,
                       std::string& reply, std::chrono::milliseconds stream_limit,
                       std::chrono::milliseconds reply_wait) = 0;

  // Connects to `ip`:`port` and writes all of `data` within `stream_limit`. Returns kSocketDone
  // or kSocketConnectFailed; a write that fails or times out raises ArdenkeepError.
  virtual int Send(const std::string& ip, int port, const std::string& data,
                   std::chrono::milliseconds stream_limit) = 0;

  // One UDP request (the SQL Server Browser's, for one): sends `request` to `ip`:`port` in one
  // datagram and waits up to `wait` for a datagram from there. Its bytes, or nothing when none
  // came in time, the port was refused or the datagram could not be sent. Never raises.
  virtual std::optional<std::string> AskDatagram(const std::string& ip, int port,
                                                 const std::string& request,
                                                 std::chrono::milliseconds wait) = 0;
};

}  // namespace ardenkeep

#pragma once

// TDS packets on a connected socket: 8-byte header (type, status, big-endian length including
// the header, spid, packet id, window). Requests are reassembled across packets; replies are
// split into packets of the negotiated size.

#include <cstdint>
#include <string>

namespace ardenkeep::standin {

enum PacketType : uint8_t {
  kPacketSqlBatch = 0x01,
  kPacketRpc = 0x03,
  kPacketReply = 0x04,
  kPacketAttention = 0x06,
  kPacketTransactionManager = 0x0E,
  kPacketLogin7 = 0x10,
  kPacketPrelogin = 0x12,
};

// Status bits of a client packet besides end-of-message.
struct MessageFlags {
  bool ignore = false;  // the last packet says "ignore this event": the client gave up sending
  bool reset = false;   // the first packet asks for a reset of the session before the request
};

class PacketStream {
 public:
  explicit PacketStream(int fd) : fd_(fd) {}

  // Reads one complete message; false at end of stream or on a malformed packet.
  bool ReadMessage(uint8_t& type, std::string& payload, MessageFlags* flags = nullptr);
  // Without blocking: true when an ATTENTION message has arrived (it is consumed). Any other
  // message that arrives meanwhile is kept and returned by the next ReadMessage.
  bool PollAttention();
  // Waits up to timeout_ms (-1: without end) for an ATTENTION (for the delay and hold faults);
  // true when one came.
  bool WaitAttention(int timeout_ms);

  // Appends whole tokens to the reply; full packets go out as soon as they fill.
  bool Append(const std::string& tokens);
  // Sends what is left of the reply as its last packet.
  bool Finish();

  void set_packet_size(size_t size) { packet_size_ = size; }
  size_t packet_size() const { return packet_size_; }
  void set_spid(uint16_t spid) { spid_ = spid; }

 private:
  bool ReadPacket(uint8_t& type, uint8_t& status, std::string& body);
  bool SendPacket(const char* data, size_t len, bool last);
  bool ReadExact(char* buf, size_t len);

  int fd_;
  size_t packet_size_ = 4096;
  uint16_t spid_ = 0;
  uint8_t packet_id_ = 1;
  std::string out_;
  bool has_pending_ = false;
  uint8_t pending_type_ = 0;
  std::string pending_payload_;
  MessageFlags pending_flags_;
};

}  // namespace ardenkeep::standin

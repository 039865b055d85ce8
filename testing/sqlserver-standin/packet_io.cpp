#include "packet_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ardenkeep::standin {

bool PacketStream::ReadExact(char* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    const ssize_t n = recv(fd_, buf + got, len - got, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

bool PacketStream::ReadPacket(uint8_t& type, uint8_t& status, std::string& body) {
  char header[8];
  if (!ReadExact(header, sizeof header)) return false;
  type = static_cast<uint8_t>(header[0]);
  status = static_cast<uint8_t>(header[1]);
  const size_t length =
      (static_cast<unsigned char>(header[2]) << 8) | static_cast<unsigned char>(header[3]);
  if (length < 8) return false;
  body.resize(length - 8);
  return body.empty() || ReadExact(body.data(), body.size());
}

bool PacketStream::ReadMessage(uint8_t& type, std::string& payload, MessageFlags* flags) {
  MessageFlags read;
  if (has_pending_) {
    has_pending_ = false;
    type = pending_type_;
    payload = std::move(pending_payload_);
    read = pending_flags_;
  } else {
    payload.clear();
    for (bool first = true;; first = false) {
      uint8_t status = 0;
      std::string body;
      if (!ReadPacket(type, status, body)) return false;
      payload += body;
      // RESETCONNECTION (0x08) and RESETCONNECTIONSKIPTRAN (0x10) count on the first packet only.
      if (first) read.reset = (status & 0x18) != 0;
      if (status & 0x01) {
        read.ignore = (status & 0x02) != 0;
        break;
      }
    }
  }
  if (flags) *flags = read;
  return true;
}

bool PacketStream::PollAttention() { return WaitAttention(0); }

bool PacketStream::WaitAttention(int timeout_ms) {
  if (has_pending_) return false;
  pollfd pfd{fd_, POLLIN, 0};
  int rc = 0;
  do {
    rc = poll(&pfd, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return false;
  uint8_t type = 0;
  std::string payload;
  MessageFlags flags;
  if (!ReadMessage(type, payload, &flags)) return false;
  if (type == kPacketAttention) return true;
  has_pending_ = true;
  pending_type_ = type;
  pending_payload_ = std::move(payload);
  pending_flags_ = flags;
  return false;
}

bool PacketStream::SendPacket(const char* data, size_t len, bool last) {
  std::string packet;
  packet.reserve(len + 8);
  const size_t total = len + 8;
  packet += static_cast<char>(kPacketReply);
  packet += static_cast<char>(last ? 0x01 : 0x00);
  packet += static_cast<char>((total >> 8) & 0xFF);
  packet += static_cast<char>(total & 0xFF);
  packet += static_cast<char>((spid_ >> 8) & 0xFF);
  packet += static_cast<char>(spid_ & 0xFF);
  packet += static_cast<char>(packet_id_++);
  packet += '\0';
  packet.append(data, len);
  size_t sent = 0;
  while (sent < packet.size()) {
    const ssize_t n = send(fd_, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool PacketStream::Append(const std::string& tokens) {
  out_ += tokens;
  const size_t chunk = packet_size_ - 8;
  size_t done = 0;
  bool ok = true;
  // Keep at least one byte back so that the last packet always carries the end of the reply.
  while (ok && out_.size() - done > chunk) {
    ok = SendPacket(out_.data() + done, chunk, false);
    done += chunk;
  }
  out_.erase(0, done);
  return ok;
}

bool PacketStream::Finish() {
  const bool ok = SendPacket(out_.data(), out_.size(), true);
  out_.clear();
  packet_id_ = 1;
  return ok;
}

}  // namespace ardenkeep::standin

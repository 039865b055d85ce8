// Where the stand-in must behave like a real server beyond the statements the service sends:
// long soaks of connections, the older releases' protocol versions, and the logins of other
// clients. A raw TDS client shows what goes over the wire.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/sqlserver-standin/standin_process.h"
#include "testing/sqlserver-standin/wire.h"

namespace ardenkeep::standin {
namespace {

using ::testing::HasSubstr;

constexpr uint32_t kTds74 = 0x74000004;

// One TCP connection to the stand-in that speaks TDS packets by hand.
class RawTds {
 public:
  explicit RawTds(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{5, 0};  // a server that does not answer fails the test instead of hanging it
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawTds() {
    // Closed with a reset, so that a soak of many connections leaves no TIME_WAIT behind.
    linger reset{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd_);
  }
  RawTds(const RawTds&) = delete;
  RawTds& operator=(const RawTds&) = delete;

  bool connected() const { return connected_; }

  bool Send(uint8_t type, const std::string& payload) {
    ByteWriter w;
    w.U8(type);
    w.U8(0x01);  // end of message
    w.U16BE(static_cast<uint16_t>(payload.size() + 8));
    w.U16(0);
    w.U8(1);
    w.U8(0);
    w.Raw(payload);
    return send(fd_, w.data().data(), w.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(w.size());
  }

  // The payload of one whole reply message; nullopt when the server closed or fell silent.
  std::optional<std::string> Receive() {
    std::string message;
    for (;;) {
      std::string header(8, '\0');
      if (!ReadExact(header)) return std::nullopt;
      std::string body(ReadU16BE(header, 2) - 8u, '\0');
      if (!ReadExact(body)) return std::nullopt;
      message += body;
      if (header[1] & 0x01) return message;
    }
  }

 private:
  bool ReadExact(std::string& buf) {
    size_t have = 0;
    while (have < buf.size()) {
      const ssize_t n = recv(fd_, buf.data() + have, buf.size() - have, 0);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  bool connected_ = false;
};

// A PRELOGIN with the VERSION option only.
std::string Prelogin() {
  ByteWriter w;
  w.U8(0);
  w.U16BE(6);
  w.U16BE(6);
  w.U8(0xFF);
  w.U32BE(0x0C000000);
  w.U16(0);
  return w.data();
}

// A LOGIN7 asking for `tds_version` (the fixed part, then the texts it points at).
std::string Login7(uint32_t tds_version, const std::string& user, const std::string& password,
                   const std::string& database) {
  const std::string texts[] = {"rawhost", user, password, "rawtds", "127.0.0.1",
                               "",        "",   "",       database};
  ByteWriter fixed;
  fixed.U32(0);  // total length, filled in below
  fixed.U32(tds_version);
  fixed.U32(4096);
  fixed.U32(0);
  fixed.U32(static_cast<uint32_t>(getpid()));
  fixed.U32(0);
  fixed.U8(0xE0);
  fixed.U8(0x03);  // ODBC client
  fixed.U8(0);
  fixed.U8(0);
  fixed.U32(0);
  fixed.U32(0x0409);
  std::string data;
  uint16_t offset = 94;
  for (const auto& text : texts) {
    std::string bytes = Utf8ToUtf16Le(text);
    if (&text == &texts[2])
      for (auto& c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        c = static_cast<char>(static_cast<uint8_t>((b << 4) | (b >> 4)) ^ 0xA5);
      }
    fixed.U16(offset);
    fixed.U16(static_cast<uint16_t>(bytes.size() / 2));
    offset = static_cast<uint16_t>(offset + bytes.size());
    data += bytes;
  }
  fixed.Raw(std::string(6, '\0'));  // client id
  for (int k = 0; k < 3; ++k) {     // SSPI, attach file, change password: none
    fixed.U16(offset);
    fixed.U16(0);
  }
  fixed.U32(0);
  std::string login = fixed.data() + data;
  const auto size = static_cast<uint32_t>(login.size());
  for (int b = 0; b < 4; ++b) login[static_cast<size_t>(b)] = static_cast<char>(size >> (8 * b));
  return login;
}

struct LoginReply {
  uint32_t tds_version = 0;  // LOGINACK's version; 0 without a LOGINACK
  bool ok = false;
};

LoginReply LogIn(RawTds& c, uint32_t tds_version, const std::string& database = "StockHollow") {
  LoginReply r;
  if (!c.Send(0x12, Prelogin()) || !c.Receive()) return r;
  if (!c.Send(0x10, Login7(tds_version, "sa", "standin", database))) return r;
  const std::optional<std::string> reply = c.Receive();
  if (!reply) return r;
  // ENVCHANGE, INFO, ERROR and LOGINACK carry a 16-bit length; the LOGINACK's version is stored
  // big-endian after its interface byte.
  for (size_t at = 0; at + 3 <= reply->size();) {
    const auto token = static_cast<uint8_t>((*reply)[at]);
    if (token != 0xE3 && token != 0xAA && token != 0xAB && token != 0xAD) break;
    if (token == 0xAD) {
      r.tds_version =
          (static_cast<uint32_t>(ReadU16BE(*reply, at + 4)) << 16) | ReadU16BE(*reply, at + 6);
      r.ok = true;
    }
    at += 3 + ReadU16(*reply, at + 1);
  }
  return r;
}

size_t MappingCount(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  size_t n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

// A long soak: each connection's thread ends with it and is reclaimed, so the stand-in keeps
// serving. (Threads that were never joined kept their stacks mapped until the process ran out
// of mappings after about 30,000 connections.) Several clients connect at once, as a loopback
// connect takes milliseconds on a busy machine.
TEST(StandinSoak, ServesAHundredThousandConnections) {
  StandinProcess sql;
  constexpr int kClients = 16;
  constexpr int kEach = 100000 / kClients;
  std::atomic<int> connected{0}, logged_in{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&] {
      for (int k = 0; k < kEach; ++k) {
        RawTds c(sql.port());
        if (!c.connected()) return;
        ++connected;
        // Most clients leave at once; some log in first.
        if (k % 100 == 0 && LogIn(c, kTds74).ok) ++logged_in;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(connected.load(), kClients * kEach);
  EXPECT_EQ(logged_in.load(), kClients * ((kEach + 99) / 100));
  EXPECT_EQ(sql.QueryScalar("StockHollow", "select count(*) from T0101"), "1");
  EXPECT_LT(MappingCount(sql.pid()), 1000u);
  EXPECT_TRUE(sql.Stop());
}

}  // namespace
}  // namespace ardenkeep::standin

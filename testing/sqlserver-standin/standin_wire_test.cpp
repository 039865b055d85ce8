// The stand-in's TDS framing seen by a raw client: the packets and their status bits exactly as a
// client writes them, the answer's messages exactly as they come back. Cancel acknowledgement in
// a message of its own, the "ignore" bit, the reset-connection bit, and a cancel that stops the
// rest of a batch.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "testing/sqlserver-standin/packet_io.h"
#include "testing/sqlserver-standin/reply.h"
#include "testing/sqlserver-standin/standin_process.h"
#include "testing/sqlserver-standin/tokens.h"
#include "testing/sqlserver-standin/wire.h"

namespace ardenkeep::standin {
namespace {

constexpr uint8_t kEom = 0x01;
constexpr uint8_t kIgnore = 0x02;
constexpr uint8_t kResetConnection = 0x08;

// A TDS packet: type, status, big-endian length with the header, spid, packet id, window.
std::string Packet(uint8_t type, uint8_t status, const std::string& body, uint8_t id = 1) {
  const size_t total = body.size() + 8;
  std::string p;
  p += static_cast<char>(type);
  p += static_cast<char>(status);
  p += static_cast<char>((total >> 8) & 0xFF);
  p += static_cast<char>(total & 0xFF);
  p += std::string(2, '\0');
  p += static_cast<char>(id);
  p += '\0';
  return p + body;
}

// A SQL batch's payload: ALL_HEADERS with the transaction descriptor, then the UTF-16 text.
std::string BatchPayload(const std::string& sql) {
  ByteWriter w;
  w.U32(22);
  w.U32(18);
  w.U16(2);
  w.U64(0);
  w.U32(1);
  w.Raw(Utf8ToUtf16Le(sql));
  return w.data();
}

// LOGIN7 with the fixed part's offsets and lengths, then the texts; the password scrambled the
// way clients do (nibbles swapped, then XOR 0xA5).
std::string Login7Payload(const std::string& user, const std::string& password,
                          const std::string& database) {
  const std::string texts[] = {"rawhost", user, password, "raw-tds-test", "127.0.0.1",
                               "",        "",   "",       database};
  const size_t text_offsets[] = {36, 40, 44, 48, 52, 60, 64, 68};
  std::string data;
  ByteWriter fixed;
  fixed.U32(0);  // length, set below
  fixed.U32(0x74000004);
  fixed.U32(4096);
  fixed.U32(0);
  fixed.U32(0);
  fixed.U32(0);
  fixed.U8(0xE0);
  fixed.U8(0x03);  // ODBC, as the drivers say
  fixed.U8(0);
  fixed.U8(0);
  fixed.U32(0);
  fixed.U32(0x0409);
  std::string head = fixed.data();
  head.resize(94, '\0');
  const auto put16 = [&](size_t at, size_t v) {
    head[at] = static_cast<char>(v & 0xFF);
    head[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  const int order[] = {0, 1, 2, 3, 4, 6, 7, 8};  // texts[5] is the unused extension slot
  for (size_t k = 0; k < 8; ++k) {
    std::string text = Utf8ToUtf16Le(texts[order[k]]);
    if (order[k] == 2)
      for (auto& c : text) {
        const auto b = static_cast<uint8_t>(c);
        c = static_cast<char>(static_cast<uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5));
      }
    put16(text_offsets[k], 94 + data.size());
    put16(text_offsets[k] + 2, text.size() / 2);
    data += text;
  }
  std::string all = head + data;
  const uint32_t length = static_cast<uint32_t>(all.size());
  for (int b = 0; b < 4; ++b) all[b] = static_cast<char>((length >> (8 * b)) & 0xFF);
  return all;
}

class RawTdsClient {
 public:
  explicit RawTdsClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};  // a missing answer fails the test instead of hanging it
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawTdsClient() { ::close(fd_); }
  RawTdsClient(const RawTdsClient&) = delete;
  RawTdsClient& operator=(const RawTdsClient&) = delete;

  bool Login(const std::string& database = "StockHollow") {
    if (!connected_ || !Send(Packet(kPacketLogin7, kEom, Login7Payload("sa", "standin", database))))
      return false;
    const auto reply = ReadMessage();
    // LOGINACK (0xAD) is in the answer of an accepted login only.
    return reply && reply->find('\xAD') != std::string::npos;
  }

  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // The payload of one reply message (packets up to the one flagged end-of-message); nothing
  // when the stand-in sends none within the time limit or closes the connection.
  std::optional<std::string> ReadMessage() {
    std::string payload;
    for (;;) {
      std::string header(8, '\0');
      if (!ReadExact(header)) return std::nullopt;
      const size_t length =
          (static_cast<uint8_t>(header[2]) << 8) | static_cast<uint8_t>(header[3]);
      std::string body(length - 8, '\0');
      if (!ReadExact(body)) return std::nullopt;
      payload += body;
      if (header[1] & kEom) return payload;
    }
  }

 private:
  bool ReadExact(std::string& buffer) {
    size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::recv(fd_, buffer.data() + got, buffer.size() - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
};

const std::string kAttentionAck = TokenDone(0xFD, kDoneAttention, 0, 0, kTds74);

// The status word of the DONE token that ends a message.
uint16_t FinalDoneStatus(const std::string& message) {
  if (message.size() < 13 || static_cast<uint8_t>(message[message.size() - 13]) != 0xFD)
    return 0xFFFF;
  return ReadU16(message, message.size() - 12);
}

class StandinWire : public ::testing::Test {
 protected:
  std::string Count(const std::string& table) {
    return sql.QueryScalar("StockHollow", "select count(*) from " + table).value_or("?");
  }

  StandinProcess sql{
      "[faults]\nhold_statement = waitfor_lock\n"
      "[database StockHollow]\ntables = T0101\n"
      "sql = create table Marker (n int null)\n"
      "sql = create table Big (n int not null, pad varchar(200) null)\n"};
};

// A statement still running when the cancel comes: its answer is one message ending in a final
// DONE, and the acknowledgement is the next message, holding nothing but DONE with the
// attention bit. A client that looks for it there (as clients written against SQL Server do)
// would otherwise wait for its cancel time-out and drop the connection.
TEST_F(StandinWire, TheCancelAcknowledgementIsAMessageOfItsOwn) {
  RawTdsClient c(sql.port());
  ASSERT_TRUE(c.Login());
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom, BatchPayload("select 1 -- waitfor_lock"))));
  ASSERT_TRUE(c.Send(Packet(kPacketAttention, kEom, "")));
  const auto answer = c.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, TokenDone(0xFD, kDoneFinal, 0, 0, kTds74));
  EXPECT_EQ(c.ReadMessage(), kAttentionAck);

  // The session goes on: the next answer is the next request's own.
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom, BatchPayload("select 7"))));
  const auto next = c.ReadMessage();
  ASSERT_TRUE(next);
  EXPECT_EQ(FinalDoneStatus(*next), kDoneCount);

  // A cancel after the answer went out whole is acknowledged alone.
  ASSERT_TRUE(c.Send(Packet(kPacketAttention, kEom, "")));
  EXPECT_EQ(c.ReadMessage(), kAttentionAck);
}

// Rows stream while the cancel arrives: the rows after it are not sent, the statements after it
// in the batch never run, and the acknowledgement follows in its own message.
TEST_F(StandinWire, ACancelWhileRowsStreamStopsTheRestOfTheBatch) {
  ASSERT_TRUE(sql.Query("StockHollow",
                        "insert into Big (n, pad) values (1, '" + std::string(150, 'x') + "')")
                  .ok);
  for (int k = 0; k < 12; ++k)
    ASSERT_TRUE(sql.Query("StockHollow", "insert into Big (n, pad) select n, pad from Big").ok);
  RawTdsClient c(sql.port());
  ASSERT_TRUE(c.Login());
  // One write: the cancel is in the stand-in's socket before the first row goes out.
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom,
                            BatchPayload("select n, pad from Big; insert into Marker values (1)")) +
                     Packet(kPacketAttention, kEom, "")));
  const auto answer = c.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_LT(answer->size(), 65536u) << "the rows after the cancel were sent";
  EXPECT_EQ(FinalDoneStatus(*answer), kDoneFinal);
  EXPECT_EQ(answer->find(kAttentionAck), std::string::npos);
  EXPECT_EQ(c.ReadMessage(), kAttentionAck);
  EXPECT_EQ(Count("Marker"), "0");
}

// A client that breaks off sending a request flags its last packet "ignore": none of the
// request runs, whether it came in one packet or several, and the answer is a lone DONE with
// the error bit (no attention acknowledgement).
TEST_F(StandinWire, ARequestWhoseLastPacketSaysIgnoreIsDropped) {
  RawTdsClient c(sql.port());
  ASSERT_TRUE(c.Login());
  ASSERT_TRUE(c.Send(
      Packet(kPacketSqlBatch, kEom | kIgnore, BatchPayload("insert into Marker values (1)"))));
  EXPECT_EQ(c.ReadMessage(), TokenDone(0xFD, kDoneError, 0, 0, kTds74));

  const std::string payload = BatchPayload("insert into Marker values (2)");
  const size_t half = payload.size() / 2;
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, 0, payload.substr(0, half), 1) +
                     Packet(kPacketSqlBatch, kEom | kIgnore, payload.substr(half), 2)));
  EXPECT_EQ(c.ReadMessage(), TokenDone(0xFD, kDoneError, 0, 0, kTds74));
  EXPECT_EQ(Count("Marker"), "0");
  for (const std::string& line : sql.trace_lines())
    EXPECT_EQ(line.find("into Marker"), std::string::npos) << "an ignored request is no batch";

  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom, BatchPayload("insert into Marker values (3)"))));
  const auto answer = c.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_EQ(FinalDoneStatus(*answer), kDoneCount);
  EXPECT_EQ(Count("Marker"), "1");
}

// The reset-connection bit on a request's first packet: the session is as after the login
// (database, SET options) before the request runs, and the answer opens with the reset's
// acknowledgement (ENVCHANGE 18).
TEST_F(StandinWire, TheResetConnectionBitReturnsTheSessionToItsLoginState) {
  RawTdsClient c(sql.port());
  ASSERT_TRUE(c.Login());
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom, BatchPayload("use master; set nocount on"))));
  ASSERT_TRUE(c.ReadMessage());
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom, BatchPayload("select db_name()"))));
  auto answer = c.ReadMessage();
  ASSERT_TRUE(answer);
  // DB_NAME() is nvarchar: the name travels as UTF-16.
  EXPECT_NE(answer->find(Utf8ToUtf16Le("master")), std::string::npos);
  EXPECT_EQ(FinalDoneStatus(*answer), kDoneFinal) << "NOCOUNT is on: no count";

  ASSERT_TRUE(
      c.Send(Packet(kPacketSqlBatch, kEom | kResetConnection, BatchPayload("select db_name()"))));
  answer = c.ReadMessage();
  ASSERT_TRUE(answer);
  const std::string reset_ack = TokenEnvChange(kEnvResetAck, "", "");
  EXPECT_EQ(answer->substr(0, reset_ack.size()), reset_ack);
  EXPECT_NE(answer->find(Utf8ToUtf16Le("StockHollow")), std::string::npos);
  EXPECT_EQ(FinalDoneStatus(*answer), kDoneCount) << "NOCOUNT is off again";

  // Without the bit nothing is reset.
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom, BatchPayload("use master"))));
  ASSERT_TRUE(c.ReadMessage());
  ASSERT_TRUE(c.Send(Packet(kPacketSqlBatch, kEom, BatchPayload("select db_name()"))));
  answer = c.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->find(reset_ack), std::string::npos);
  EXPECT_NE(answer->find(Utf8ToUtf16Le("master")), std::string::npos);
}

}  // namespace
}  // namespace ardenkeep::standin

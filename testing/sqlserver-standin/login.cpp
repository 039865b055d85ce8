/*
 * Builds the server's PRELOGIN answer and parses the client's LOGIN7 packet. The parser reads
 * offset/length pairs from LOGIN7's fixed header and fails outright if any text field runs past
 * the packet.
 */
#include "login.h"

#include <cstdio>

#include "wire.h"

namespace ardenkeep::standin {

std::string PreloginReply(const std::string& product_version) {
  int major = 0, minor = 0, build = 0;
  // Parts missing from the version text stay 0, so "16" yields 16.0.0.
  std::sscanf(product_version.c_str(), "%d.%d.%d", &major, &minor, &build);
  // Option table: VERSION(0) 6 bytes, ENCRYPTION(1) 1, INSTOPT(2) 1, THREADID(3) 0, MARS(4) 1.
  const uint16_t table = 5 * 5 + 1;
  ByteWriter w;
  const auto option = [&](uint8_t token, uint16_t offset, uint16_t length) {
    w.U8(token);
    w.U16BE(offset);
    w.U16BE(length);
  };
  option(0, table, 6);
  option(1, table + 6, 1);
  option(2, table + 7, 1);
  option(3, table + 8, 0);
  option(4, table + 8, 1);
  w.U8(0xFF);
  w.U8(static_cast<uint8_t>(major));
  w.U8(static_cast<uint8_t>(minor));
  w.U16BE(static_cast<uint16_t>(build));
  // Subbuild.
  w.U16BE(0);
  w.U8(0x02);  // ENCRYPT_NOT_SUP
  w.U8(0x00);
  w.U8(0x00);
  return w.data();
}

std::optional<Login7> ParseLogin7(const std::string& p) {
  // The fixed header is 94 bytes, so every offset read below lies inside it.
  if (p.size() < 94) return std::nullopt;
  Login7 login;
  login.tds_version = ReadU32(p, 4);
  login.packet_size = ReadU32(p, 8);
  login.odbc = (static_cast<unsigned char>(p[25]) & 0x02) != 0;
  const auto text = [&](size_t at) -> std::optional<std::string> {
    const size_t offset = ReadU16(p, at);
    // Lengths count UTF-16 characters, hence the doubled byte count.
    const size_t chars = ReadU16(p, at + 2);
    if (offset + 2 * chars > p.size()) return std::nullopt;
    return Utf16LeToUtf8(p.data() + offset, 2 * chars);
  };
  const auto host = text(36), user = text(40), app = text(48), server = text(52),
             language = text(64), database = text(68);
  if (!host || !user || !app || !server || !language || !database) return std::nullopt;
  login.host = *host;
  login.user = *user;
  login.app = *app;
  login.server = *server;
  login.language = *language;
  login.database = *database;
  const size_t offset = ReadU16(p, 44);
  const size_t chars = ReadU16(p, 46);
  if (offset + 2 * chars > p.size()) return std::nullopt;
  std::string raw = p.substr(offset, 2 * chars);
  for (auto& c : raw) {
    // Undoes the client's scrambling: XOR with 0xA5, then swap the nibbles.
    auto b = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ 0xA5);
    c = static_cast<char>(static_cast<uint8_t>((b << 4) | (b >> 4)));
  }
  login.password = Utf16LeToUtf8(raw.data(), raw.size());
  return login;
}

}  // namespace ardenkeep::standin

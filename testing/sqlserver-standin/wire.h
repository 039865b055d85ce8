#pragma once

// Little helpers for the byte layouts of TDS: integers in either byte order and UTF-16LE text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ardenkeep::standin {

class ByteWriter {
 public:
  void U8(uint8_t v) { data_ += static_cast<char>(v); }
  void U16(uint16_t v);  // little-endian
  void U32(uint32_t v);
  void U64(uint64_t v);
  void U16BE(uint16_t v);
  void U32BE(uint32_t v);
  void Raw(const std::string& bytes) { data_ += bytes; }
  // US_VARCHAR / B_VARCHAR: a character count (2 bytes / 1 byte) then UTF-16LE.
  void UsVarchar(const std::string& utf8);
  void BVarchar(const std::string& utf8);

  std::string& data() { return data_; }
  const std::string& data() const { return data_; }
  size_t size() const { return data_.size(); }

 private:
  std::string data_;
};

uint16_t ReadU16(const std::string& s, size_t at);  // little-endian; 0 past the end
uint32_t ReadU32(const std::string& s, size_t at);
uint16_t ReadU16BE(const std::string& s, size_t at);

// UTF-16LE bytes to UTF-8 (unpaired surrogates become U+FFFD) and back.
std::string Utf16LeToUtf8(const char* bytes, size_t byte_count);
std::string Utf8ToUtf16Le(const std::string& utf8);
// Number of UTF-16 code units of a UTF-8 text.
size_t Utf16Length(const std::string& utf8);

}  // namespace ardenkeep::standin

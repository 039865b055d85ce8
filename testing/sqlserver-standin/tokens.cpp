#include "tokens.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/text_codec.h"
#include "wire.h"

namespace ardenkeep::standin {

namespace {

constexpr uint8_t kIntN = 0x26;
constexpr uint8_t kBitN = 0x68;
constexpr uint8_t kDecimalN = 0x6A;
constexpr uint8_t kFloatN = 0x6D;
constexpr uint8_t kDateTimeN = 0x6F;
constexpr uint8_t kBigVarChar = 0xA7;
constexpr uint8_t kBigChar = 0xAF;
constexpr uint8_t kNVarChar = 0xE7;
constexpr uint8_t kNChar = 0xEF;

std::string WithLength(uint8_t token, const ByteWriter& body) {
  ByteWriter w;
  w.U8(token);
  w.U16(static_cast<uint16_t>(body.size()));
  w.Raw(body.data());
  return w.data();
}

int IntWidth(Kind k) {
  switch (k) {
    case Kind::kTinyInt:
      return 1;
    case Kind::kSmallInt:
      return 2;
    case Kind::kBigInt:
      return 8;
    default:
      return 4;
  }
}

int DecimalWidth(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

// The width of a max type: its values follow as PLP chunks (TDS 7.2 on).
constexpr uint16_t kPlpWidth = 0xFFFF;

// Declared byte width of a character column on the wire.
uint16_t CharWidth(const SqlType& t) {
  if (t.IsMax()) return kPlpWidth;
  if (t.IsUnicode()) {
    const int n = t.length < 0 || t.length > 4000 ? 4000 : std::max(1, t.length);
    return static_cast<uint16_t>(2 * n);
  }
  const int n = t.length < 0 || t.length > 8000 ? 8000 : std::max(1, t.length);
  return static_cast<uint16_t>(n);
}

int64_t AsInt(const OutValue& v) {
  switch (v.type) {
    case OutValue::Type::kInt:
      return v.i;
    case OutValue::Type::kReal:
      return static_cast<int64_t>(v.d);
    case OutValue::Type::kText:
      return std::strtoll(v.s.c_str(), nullptr, 10);
    default:
      return 0;
  }
}

double AsReal(const OutValue& v) {
  switch (v.type) {
    case OutValue::Type::kInt:
      return static_cast<double>(v.i);
    case OutValue::Type::kReal:
      return v.d;
    case OutValue::Type::kText:
      return std::strtod(v.s.c_str(), nullptr);
    default:
      return 0;
  }
}

std::string AsText(const OutValue& v) {
  switch (v.type) {
    case OutValue::Type::kInt:
      return std::to_string(v.i);
    case OutValue::Type::kReal: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v.d);
      return buf;
    }
    case OutValue::Type::kText:
      return v.s;
    default:
      return "";
  }
}

// A PLP value: its total length (all ones for NULL), the bytes as one chunk, a zero-length
// chunk that ends it.
void AppendPlp(ByteWriter& w, bool null, const std::string& bytes) {
  if (null) {
    w.U64(~uint64_t{0});
    return;
  }
  w.U64(bytes.size());
  if (!bytes.empty()) {
    w.U32(static_cast<uint32_t>(bytes.size()));
    w.Raw(bytes);
  }
  w.U32(0);
}

}  // namespace

std::string TokenEnvChange(EnvChangeType type, const std::string& new_value,
                           const std::string& old_value) {
  ByteWriter body;
  body.U8(type);
  body.BVarchar(new_value);
  body.BVarchar(old_value);
  return WithLength(0xE3, body);
}

std::string CollationBytes(CollationId collation) {
  const auto& tds = CollationOf(collation).tds;
  return std::string(reinterpret_cast<const char*>(tds), sizeof tds);
}

std::string TokenEnvChangeCollation(CollationId collation) {
  ByteWriter body;
  body.U8(kEnvCollation);
  body.U8(5);
  body.Raw(CollationBytes(collation));
  body.U8(0);
  return WithLength(0xE3, body);
}

std::string TokenLoginAck(const std::string& program, const std::string& product_version,
                          uint32_t tds_version) {
  int major = 0, minor = 0, build = 0;
  std::sscanf(product_version.c_str(), "%d.%d.%d", &major, &minor, &build);
  ByteWriter body;
  body.U8(0x01);  // SQL_TSQL
  body.U32BE(tds_version);
  body.BVarchar(program);
  body.U8(static_cast<uint8_t>(major));
  body.U8(static_cast<uint8_t>(minor));
  body.U16BE(static_cast<uint16_t>(build));
  return WithLength(0xAD, body);
}

std::string TokenMessage(bool error, int number, int state, int severity, const std::string& text,
                         const std::string& server, const std::string& proc, int line) {
  ByteWriter body;
  body.U32(static_cast<uint32_t>(number));
  body.U8(static_cast<uint8_t>(state));
  body.U8(static_cast<uint8_t>(severity));
  body.UsVarchar(text);
  body.BVarchar(server);
  body.BVarchar(proc);
  body.U32(static_cast<uint32_t>(line));
  return WithLength(error ? 0xAA : 0xAB, body);
}

std::string TokenDone(uint8_t token, uint16_t status, uint16_t curcmd, uint64_t count,
                      uint32_t tds_version) {
  ByteWriter w;
  w.U8(token);
  w.U16(status);
  w.U16(curcmd);
  if (tds_version >= kTds72) {
    w.U64(count);
  } else {
    w.U32(static_cast<uint32_t>(count));
  }
  return w.data();
}

std::string TokenReturnStatus(int32_t value) {
  ByteWriter w;
  w.U8(0x79);
  w.U32(static_cast<uint32_t>(value));
  return w.data();
}

std::string TokenColMetadata(const std::vector<OutColumn>& columns, uint32_t tds_version) {
  ByteWriter w;
  w.U8(0x81);
  w.U16(static_cast<uint16_t>(columns.size()));
  for (const auto& c : columns) {
    if (tds_version >= kTds72) {  // user type
      w.U32(0);
    } else {
      w.U16(0);
    }
    uint16_t flags = 0x0008;  // updateable: unknown
    if (c.nullable) flags |= 0x0001;
    if (c.identity) flags |= 0x0010;
    w.U16(flags);
    const SqlType& t = c.type;
    switch (t.kind) {
      case Kind::kBit:
      case Kind::kBool:
        w.U8(kBitN);
        w.U8(1);
        break;
      case Kind::kFloat:
        w.U8(kFloatN);
        w.U8(8);
        break;
      case Kind::kDecimal:
        w.U8(kDecimalN);
        w.U8(static_cast<uint8_t>(DecimalWidth(t.precision)));
        w.U8(static_cast<uint8_t>(t.precision));
        w.U8(static_cast<uint8_t>(t.scale));
        break;
      case Kind::kDateTime:
        w.U8(kDateTimeN);
        w.U8(8);
        break;
      case Kind::kChar:
      case Kind::kVarChar:
      case Kind::kNChar:
      case Kind::kNVarChar:
      case Kind::kNull: {
        const uint8_t code = t.kind == Kind::kChar       ? kBigChar
                             : t.kind == Kind::kNChar    ? kNChar
                             : t.kind == Kind::kNVarChar ? kNVarChar
                                                         : kBigVarChar;
        w.U8(code);
        w.U16(t.kind == Kind::kNull ? 1 : CharWidth(t));
        w.Raw(CollationBytes(t.collation));
        break;
      }
      default:
        w.U8(kIntN);
        w.U8(static_cast<uint8_t>(IntWidth(t.kind)));
    }
    w.BVarchar(c.name);
  }
  return w.data();
}

std::string TokenRow(const std::vector<OutColumn>& columns, const std::vector<OutValue>& values) {
  ByteWriter w;
  w.U8(0xD1);
  for (size_t k = 0; k < columns.size(); ++k) {
    const SqlType& t = columns[k].type;
    const OutValue& v = k < values.size() ? values[k] : OutValue{};
    const bool null = v.type == OutValue::Type::kNull;
    switch (t.kind) {
      case Kind::kBit:
      case Kind::kBool:
        if (null) {
          w.U8(0);
        } else {
          w.U8(1);
          w.U8(AsInt(v) != 0 ? 1 : 0);
        }
        break;
      case Kind::kFloat: {
        if (null) {
          w.U8(0);
          break;
        }
        const double d = AsReal(v);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        w.U8(8);
        w.U64(bits);
        break;
      }
      case Kind::kDecimal: {
        if (null) {
          w.U8(0);
          break;
        }
        const int width = DecimalWidth(t.precision);
        const double scaled = std::round(AsReal(v) * std::pow(10.0, t.scale));
        bool negative = scaled < 0;
        auto magnitude = static_cast<unsigned long long>(std::fabs(scaled));
        // An integer of scale 0 is sent as it is: a double holds only 15 digits, and a log
        // sequence number (numeric(25,0)) has 17.
        if (v.type == OutValue::Type::kInt && t.scale == 0) {
          negative = v.i < 0;
          magnitude = negative ? 0ull - static_cast<unsigned long long>(v.i)
                               : static_cast<unsigned long long>(v.i);
        }
        w.U8(static_cast<uint8_t>(width));
        w.U8(negative ? 0 : 1);
        for (int b = 0; b < width - 1; ++b) {
          w.U8(static_cast<uint8_t>(magnitude & 0xFF));
          magnitude >>= 8;
        }
        break;
      }
      case Kind::kDateTime: {
        int32_t days = 0;
        uint32_t ticks = 0;
        if (null || !DateTimeToTds(AsText(v), days, ticks)) {
          w.U8(0);
          break;
        }
        w.U8(8);
        w.U32(static_cast<uint32_t>(days));
        w.U32(ticks);
        break;
      }
      case Kind::kChar:
      case Kind::kVarChar:
      case Kind::kNChar:
      case Kind::kNVarChar:
      case Kind::kNull: {
        if (t.IsMax()) {
          AppendPlp(w, null,
                    t.IsUnicode() ? Utf8ToUtf16Le(AsText(v)) : ToCodePage(AsText(v), t.collation));
          break;
        }
        if (null) {
          w.U16(0xFFFF);
          break;
        }
        const uint16_t width = t.kind == Kind::kNull ? 1 : CharWidth(t);
        std::string bytes =
            t.IsUnicode() ? Utf8ToUtf16Le(AsText(v)) : ToCodePage(AsText(v), t.collation);
        if (bytes.size() > width) bytes.resize(width);
        w.U16(static_cast<uint16_t>(bytes.size()));
        w.Raw(bytes);
        break;
      }
      default: {
        if (null) {
          w.U8(0);
          break;
        }
        const int width = IntWidth(t.kind);
        const int64_t i = AsInt(v);
        w.U8(static_cast<uint8_t>(width));
        for (int b = 0; b < width; ++b)
          w.U8(static_cast<uint8_t>((static_cast<uint64_t>(i) >> (8 * b)) & 0xFF));
      }
    }
  }
  return w.data();
}

}  // namespace ardenkeep::standin

#include "crypto/ed25519_curve.h"

namespace ardenkeep::ed25519 {
namespace {

__extension__ typedef unsigned __int128 uint128;

using Fe = FieldElement;
constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// ---- The field modulo p = 2^255 - 19 ----

constexpr Fe FromSmall(uint64_t n) { return Fe{{n, 0, 0, 0, 0}}; }

// Brings every limb below 2^51 plus a little, folding the carry out of the top limb back in
// as 19 times itself (2^255 = 19 modulo p).
Fe Carry(Fe a) {
  for (int i = 0; i < 4; ++i) {
    a.limb[i + 1] += a.limb[i] >> 51;
    a.limb[i] &= kMask51;
  }
  a.limb[0] += 19 * (a.limb[4] >> 51);
  a.limb[4] &= kMask51;
  return a;
}

Fe Add(const Fe& a, const Fe& b) {
  Fe r;
  for (int i = 0; i < 5; ++i) r.limb[i] = a.limb[i] + b.limb[i];
  return Carry(r);
}

// a - b computed as a + 4p - b, so no limb goes below zero for carried inputs.
Fe Sub(const Fe& a, const Fe& b) {
  constexpr uint64_t kFourPLow = 4 * ((uint64_t{1} << 51) - 19);
  constexpr uint64_t kFourPHigh = 4 * kMask51;
  Fe r;
  r.limb[0] = a.limb[0] + kFourPLow - b.limb[0];
  for (int i = 1; i < 5; ++i) r.limb[i] = a.limb[i] + kFourPHigh - b.limb[i];
  return Carry(r);
}

Fe Mul(const Fe& a, const Fe& b) {
  const auto& x = a.limb;
  const auto& y = b.limb;
  // Products that reach 2^255 and beyond wrap around times 19.
  const uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  uint128 r[5];
  r[0] = (uint128)x[0] * y[0] + (uint128)x[1] * y4 + (uint128)x[2] * y3 + (uint128)x[3] * y2 +
         (uint128)x[4] * y1;
  r[1] = (uint128)x[0] * y[1] + (uint128)x[1] * y[0] + (uint128)x[2] * y4 + (uint128)x[3] * y3 +
         (uint128)x[4] * y2;
  r[2] = (uint128)x[0] * y[2] + (uint128)x[1] * y[1] + (uint128)x[2] * y[0] + (uint128)x[3] * y4 +
         (uint128)x[4] * y3;
  r[3] = (uint128)x[0] * y[3] + (uint128)x[1] * y[2] + (uint128)x[2] * y[1] + (uint128)x[3] * y[0] +
         (uint128)x[4] * y4;
  r[4] = (uint128)x[0] * y[4] + (uint128)x[1] * y[3] + (uint128)x[2] * y[2] + (uint128)x[3] * y[1] +
         (uint128)x[4] * y[0];
  for (int i = 0; i < 4; ++i) {
    r[i + 1] += r[i] >> 51;
    r[i] &= kMask51;
  }
  Fe out;
  for (int i = 0; i < 5; ++i) out.limb[i] = static_cast<uint64_t>(r[i] & kMask51);
  out.limb[0] += 19 * static_cast<uint64_t>(r[4] >> 51);
  return Carry(out);
}

Fe Square(const Fe& a) { return Mul(a, a); }

// The unique representative below p, little-endian.
Bytes32 ToBytes(const Fe& a) {
  Fe t = Carry(Carry(a));  // now below 2p
  // Subtract p when t >= p, which is when t + 19 reaches 2^255.
  uint64_t q = (t.limb[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (t.limb[i] + q) >> 51;
  t.limb[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    t.limb[i + 1] += t.limb[i] >> 51;
    t.limb[i] &= kMask51;
  }
  t.limb[4] &= kMask51;
  Bytes32 out{};
  for (int bit = 0; bit < 255; ++bit)
    if ((t.limb[bit / 51] >> (bit % 51)) & 1) out[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
  return out;
}

// The low 255 bits of a little-endian number (the top bit is the caller's).
Fe FromBytes(const Bytes32& in) {
  Fe r;
  for (int bit = 0; bit < 255; ++bit)
    if ((in[bit / 8] >> (bit % 8)) & 1) r.limb[bit / 51] |= uint64_t{1} << (bit % 51);
  return r;
}

bool Equal(const Fe& a, const Fe& b) { return ToBytes(a) == ToBytes(b); }
bool IsZero(const Fe& a) { return ToBytes(a) == Bytes32{}; }
bool IsOdd(const Fe& a) { return ToBytes(a)[0] & 1; }
Fe Neg(const Fe& a) { return Sub(FromSmall(0), a); }

// a^e, e a little-endian 256-bit number.
Fe Pow(const Fe& a, const Bytes32& e) {
  Fe r = FromSmall(1);
  for (int bit = 255; bit >= 0; --bit) {
    r = Square(r);
    if ((e[bit / 8] >> (bit % 8)) & 1) r = Mul(r, a);
  }
  return r;
}

// The exponents below are all ones in little-endian bytes but for the lowest and the highest.
constexpr Bytes32 Exponent(uint8_t low, uint8_t high) {
  Bytes32 e{};
  for (auto& byte : e) byte = 0xff;
  e[0] = low;
  e[31] = high;
  return e;
}
constexpr Bytes32 kPMinus2 = Exponent(0xeb, 0x7f);       // p - 2: the inverse
constexpr Bytes32 kPMinus5Over8 = Exponent(0xfd, 0x0f);  // (p - 5) / 8 = 2^252 - 3
constexpr Bytes32 kPMinus1Over4 = Exponent(0xfb, 0x1f);  // (p - 1) / 4 = 2^253 - 5

Fe Invert(const Fe& a) { return Pow(a, kPMinus2); }

// d = -121665 / 121666, the curve constant.
const Fe& D() {
  static const Fe d = Mul(Neg(FromSmall(121665)), Invert(FromSmall(121666)));
  return d;
}

// 2^((p - 1) / 4), a square root of -1 since 2 is not a square modulo p.
const Fe& SqrtMinusOne() {
  static const Fe i = Pow(FromSmall(2), kPMinus1Over4);
  return i;
}

// ---- Points, RFC 8032, 5.1.4 ----

constexpr Point kNeutral{FromSmall(0), FromSmall(1), FromSmall(1), FromSmall(0)};

Point AddPoints(const Point& p, const Point& q) {
  const Fe a = Mul(Sub(p.Y, p.X), Sub(q.Y, q.X));
  const Fe b = Mul(Add(p.Y, p.X), Add(q.Y, q.X));
  const Fe c = Mul(Mul(p.T, q.T), Add(D(), D()));
  const Fe d = Mul(Add(p.Z, p.Z), q.Z);
  const Fe e = Sub(b, a), f = Sub(d, c), g = Add(d, c), h = Add(b, a);
  return Point{Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

Point DoublePoint(const Point& p) {
  const Fe a = Square(p.X);
  const Fe b = Square(p.Y);
  const Fe c = Add(Square(p.Z), Square(p.Z));
  const Fe h = Add(a, b);
  const Fe e = Sub(h, Square(Add(p.X, p.Y)));
  const Fe g = Sub(a, b);
  const Fe f = Add(c, g);
  return Point{Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

bool Bit(const Bytes32& n, int bit) { return (n[bit / 8] >> (bit % 8)) & 1; }

// L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr Bytes32 kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

}  // namespace

std::optional<Point> Decode(const Bytes32& encoded) {
  Bytes32 y_bytes = encoded;
  y_bytes[31] &= 0x7f;
  const bool x_odd = encoded[31] >> 7;
  const Fe y = FromBytes(y_bytes);
  if (ToBytes(y) != y_bytes) return std::nullopt;  // y >= p

  // x^2 = u / v; the candidate root is u v^3 (u v^7)^((p-5)/8).
  const Fe yy = Square(y);
  const Fe u = Sub(yy, FromSmall(1));
  const Fe v = Add(Mul(D(), yy), FromSmall(1));
  const Fe v3 = Mul(Square(v), v);
  const Fe v7 = Mul(Square(v3), v);
  Fe x = Mul(Mul(u, v3), Pow(Mul(u, v7), kPMinus5Over8));
  const Fe vxx = Mul(v, Square(x));
  if (!Equal(vxx, u)) {
    if (!Equal(vxx, Neg(u))) return std::nullopt;  // not a square: no point has this y
    x = Mul(x, SqrtMinusOne());
  }
  if (IsZero(x) && x_odd) return std::nullopt;
  if (IsOdd(x) != x_odd) x = Neg(x);
  return Point{x, y, FromSmall(1), Mul(x, y)};
}

Bytes32 Encode(const Point& point) {
  const Fe z_inverse = Invert(point.Z);
  const Fe x = Mul(point.X, z_inverse);
  Bytes32 out = ToBytes(Mul(point.Y, z_inverse));
  if (IsOdd(x)) out[31] |= 0x80;
  return out;
}

const Point& BasePoint() {
  // y = 4/5 with x even.
  static const Point base =
      *Decode(Bytes32{0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                      0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                      0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66});
  return base;
}

Point Negate(const Point& point) { return Point{Neg(point.X), point.Y, point.Z, Neg(point.T)}; }

Point DoubleScalarMultiply(const Bytes32& a, const Point& p, const Bytes32& b, const Point& q) {
  const Point sum = AddPoints(p, q);
  Point r = kNeutral;
  for (int bit = 255; bit >= 0; --bit) {
    r = DoublePoint(r);
    const bool in_a = Bit(a, bit), in_b = Bit(b, bit);
    if (in_a && in_b)
      r = AddPoints(r, sum);
    else if (in_a)
      r = AddPoints(r, p);
    else if (in_b)
      r = AddPoints(r, q);
  }
  return r;
}

bool HasSmallOrder(const Point& point) {
  const Point eightfold = DoublePoint(DoublePoint(DoublePoint(point)));
  return IsZero(eightfold.X) && Equal(eightfold.Y, eightfold.Z);
}

std::optional<Point> DecodePublicKey(const Bytes32& encoded) {
  std::optional<Point> point = Decode(encoded);
  if (point && HasSmallOrder(*point)) return std::nullopt;
  return point;
}

bool IsReducedScalar(const Bytes32& scalar) {
  for (int i = 31; i >= 0; --i)
    if (scalar[i] != kOrder[i]) return scalar[i] < kOrder[i];
  return false;
}

Bytes32 ReduceScalar(const Bytes64& wide) {
  // Schoolbook long division one bit at a time: ample for one hash per signature.
  Bytes32 r{};  // below L < 2^253 throughout, so doubling it fits in 32 bytes
  for (int bit = 511; bit >= 0; --bit) {
    unsigned carry = (wide[bit / 8] >> (bit % 8)) & 1;
    for (auto& byte : r) {
      const unsigned doubled = (byte << 1) | carry;
      byte = static_cast<uint8_t>(doubled);
      carry = doubled >> 8;
    }
    if (!IsReducedScalar(r)) {
      int borrow = 0;
      for (int i = 0; i < 32; ++i) {
        const int diff = r[i] - kOrder[i] - borrow;
        r[i] = static_cast<uint8_t>(diff);
        borrow = diff < 0;
      }
    }
  }
  return r;
}

Bytes32 MultiplyAddScalars(const Bytes32& a, const Bytes32& b, const Bytes32& c) {
  // a * b + c < 2^512, computed in 16-bit columns of the 64-byte result.
  uint64_t column[64] = {};
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) column[i + j] += uint64_t{a[i]} * b[j];
  for (int i = 0; i < 32; ++i) column[i] += c[i];
  Bytes64 wide{};
  uint64_t carry = 0;
  for (int i = 0; i < 64; ++i) {
    carry += column[i];
    wide[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  return ReduceScalar(wide);
}

}  // namespace ardenkeep::ed25519

#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The arithmetic of Ed25519 (RFC 8032, section 5.1): the field of p = 2^255 - 19, the points
// of the twisted Edwards curve in extended coordinates, and scalars modulo the group order L.
// Everything here works on public values (keys, signatures, hashes), so nothing needs to run
// in constant time.
namespace ardenkeep::ed25519 {

using Bytes32 = std::array<uint8_t, 32>;
using Bytes64 = std::array<uint8_t, 64>;

// An element of the field: five limbs of 51 bits, not necessarily fully reduced.
struct FieldElement {
  std::array<uint64_t, 5> limb{};
};

// (X:Y:Z:T) with x = X/Z, y = Y/Z and x*y = T/Z.
struct Point {
  FieldElement X, Y, Z, T;
};

// RFC 8032, 5.1.3: nothing when y is not below p, when no x fits the curve equation, or when
// x is 0 and its sign bit is set.
std::optional<Point> Decode(const Bytes32& encoded);
// RFC 8032, 5.1.2: always the canonical encoding.
Bytes32 Encode(const Point& point);

const Point& BasePoint();
Point Negate(const Point& point);
// [a]P + [b]Q with a and b little-endian 256-bit numbers.
Point DoubleScalarMultiply(const Bytes32& a, const Point& p, const Bytes32& b, const Point& q);
// True for the eight points whose order divides 8, the neutral one included.
bool HasSmallOrder(const Point& point);
// A public key's point: decodable and not of small order. With a small-order key, R = the
// neutral point and S = 0 satisfy [S]B = R + [k]A for every file, so nothing signed by it
// means anything (libcrypto accepts such forgeries, so both verifiers ask this first).
std::optional<Point> DecodePublicKey(const Bytes32& encoded);

// True when the little-endian number is below L.
bool IsReducedScalar(const Bytes32& scalar);
// The little-endian 512-bit number modulo L.
Bytes32 ReduceScalar(const Bytes64& wide);
// (a * b + c) modulo L: the S of a signature, for the tests' signing key.
Bytes32 MultiplyAddScalars(const Bytes32& a, const Bytes32& b, const Bytes32& c);

}  // namespace ardenkeep::ed25519

#include "testing/fakes/test_signing_key.h"

#include <algorithm>
#include <random>

#include "crypto/hex.h"
#include "crypto/sha512.h"
#include "testing/fakes/byte_text.h"

namespace ardenkeep::fakes {
namespace {

using ed25519::Bytes32;

std::string RandomSeed() {
  std::random_device device;
  std::string seed(32, '\0');
  for (char& byte : seed) byte = static_cast<char>(device());
  return seed;
}

Bytes32 ScalarTimesBase(const Bytes32& scalar) {
  const ed25519::Point& base = ed25519::BasePoint();
  return ed25519::Encode(ed25519::DoubleScalarMultiply(scalar, base, Bytes32{}, base));
}

std::string Text(const Bytes32& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TestSigningKey::TestSigningKey() : TestSigningKey(RandomSeed()) {}

TestSigningKey::TestSigningKey(const std::string& seed) {
  const Sha512::Digest h = Sha512().Update(seed).Final();
  std::copy_n(h.begin(), 32, scalar_.begin());
  std::copy_n(h.begin() + 32, 32, prefix_.begin());
  scalar_[0] &= 248;
  scalar_[31] &= 127;
  scalar_[31] |= 64;
  public_key_ = ScalarTimesBase(scalar_);
}

std::string TestSigningKey::PublicKey() const { return Text(public_key_); }

std::string TestSigningKey::PublicKeyBase64() const { return ToBase64(PublicKey()); }

std::string TestSigningKey::Sign(const std::string& data) const {
  const Bytes32 r =
      ed25519::ReduceScalar(Sha512().Update(prefix_.data(), prefix_.size()).Update(data).Final());
  const Bytes32 big_r = ScalarTimesBase(r);
  const Bytes32 k = ed25519::ReduceScalar(Sha512()
                                              .Update(big_r.data(), big_r.size())
                                              .Update(public_key_.data(), public_key_.size())
                                              .Update(data)
                                              .Final());
  return Text(big_r) + Text(ed25519::MultiplyAddScalars(k, scalar_, r));
}

std::string ReleaseManifestText(const std::string& name, uint64_t release,
                                const std::string& body) {
  return "name=" + name + "\nrelease=" + std::to_string(release) +
         "\nsha512=" + EncodeHex(Sha512().Update(body).Final()) + "\n";
}

}  // namespace ardenkeep::fakes

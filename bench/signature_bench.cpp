// The companion's download is checked once per update, so the check must stay a small part of
// it: the project's own Ed25519 verifier (the Windows build's) beside libcrypto's (the Linux
// build's) on the same signed companion of 1 MiB, and on a 64-byte file where the curve
// arithmetic rather than the hashing is the cost.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "crypto/ed25519_verifier.h"
#include "crypto/portable_ed25519_verifier.h"
#include "testing/fakes/test_signing_key.h"

namespace ardenkeep {
namespace {

struct SignedFile {
  std::string key, data, signature;
};

const SignedFile& File(size_t size) {
  static const fakes::TestSigningKey signer;
  static std::map<size_t, SignedFile> files;
  auto [it, fresh] = files.try_emplace(size);
  if (fresh) {
    for (size_t i = 0; i < size; ++i) it->second.data += static_cast<char>(i * 131 + (i >> 11));
    it->second.key = signer.PublicKeyBase64();
    it->second.signature = signer.Sign(it->second.data);
  }
  return it->second;
}

template <typename Verifier>
void BM_Verify(benchmark::State& st) {
  const SignedFile& file = File(static_cast<size_t>(st.range(0)));
  Verifier verifier;
  for (auto _ : st) {
    if (!verifier.Verify(file.key, file.data, file.signature).empty())
      st.SkipWithError("the signature was refused");
  }
  st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_Verify<PortableEd25519Verifier>)->Arg(64)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify<Ed25519Verifier>)->Arg(64)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

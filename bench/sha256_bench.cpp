// A file copied to object storage is hashed with SHA-256 once for its checksum, so hashing must
// stay well ahead of the disk and the network: the project's own SHA-256 (the only one the
// Windows build has) on a 64 MiB buffer fed in 1 MiB chunks as a file is read, beside
// libcrypto's on the same buffer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>

#include "crypto/sha256.h"

namespace ardenkeep {
namespace {

constexpr size_t kBufferBytes = size_t{64} << 20;
constexpr size_t kChunkBytes = size_t{1} << 20;

const std::string& Buffer() {
  static const std::string buffer = [] {
    std::string bytes(kBufferBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 11));
    return bytes;
  }();
  return buffer;
}

void BM_Sha256Throughput64MiB(benchmark::State& st) {
  const std::string& buffer = Buffer();
  for (auto _ : st) {
    Sha256 hash;
    for (size_t at = 0; at < buffer.size(); at += kChunkBytes)
      hash.Update(std::string_view(buffer).substr(at, kChunkBytes));
    benchmark::DoNotOptimize(hash.Final());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kBufferBytes));
}
BENCHMARK(BM_Sha256Throughput64MiB)->Unit(benchmark::kMillisecond);

void BM_LibcryptoSha256Throughput64MiB(benchmark::State& st) {
  const std::string& buffer = Buffer();
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (auto _ : st) {
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    for (size_t at = 0; at < buffer.size(); at += kChunkBytes)
      EVP_DigestUpdate(ctx.get(), buffer.data() + at, std::min(kChunkBytes, buffer.size() - at));
    EVP_DigestFinal_ex(ctx.get(), digest, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kBufferBytes));
}
BENCHMARK(BM_LibcryptoSha256Throughput64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ardenkeep

BENCHMARK_MAIN();

// Signs releases for the runs that cannot link the test key themselves (the Windows end-to-end
// run): one fresh key per call; each FILE gets its release manifest FILE.manifest (its name,
// the release number, its SHA-512) and the manifest's signature FILE.sig beside it, as the
// vendor publishes them. The key's base64 public text (what CompanionPublicKey holds) goes to
// stdout. The secret dies with the process.
//   test-sign [--release N] FILE...      (N: 1 when not given)
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_signing_key.h"

int main(int argc, char** argv) {
  int first = 1;
  uint64_t release = 1;
  if (argc >= 3 && std::string(argv[1]) == "--release") {
    const std::string number = argv[2];
    if (number.empty() || number.size() > 18 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "test-sign: the release is 1 to 18 decimal digits\n");
      return 2;
    }
    release = std::stoull(number);
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: test-sign [--release N] FILE...\n");
    return 2;
  }
  // A missing file would read as empty and be signed as such: refuse it instead.
  for (int i = first; i < argc; ++i) {
    if (!std::filesystem::is_regular_file(argv[i])) {
      std::fprintf(stderr, "test-sign: no file %s\n", argv[i]);
      return 1;
    }
  }
  const ardenkeep::fakes::TestSigningKey key;
  for (int i = first; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string manifest =
        ardenkeep::fakes::ReleaseManifestText(std::filesystem::path(path).filename().string(),
                                              release, ardenkeep::fakes::ReadWholeFile(path));
    ardenkeep::fakes::WriteWholeFile(path + ".manifest", manifest);
    ardenkeep::fakes::WriteWholeFile(path + ".sig", key.Sign(manifest));
  }
  std::printf("%s\n", key.PublicKeyBase64().c_str());
  return 0;
}

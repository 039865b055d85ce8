#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/file_system.h"
#include "companion/installed_releases.h"
#include "companion/release_manifest.h"
#include "crypto/signature_verifier.h"
#include "monitor/file_downloader.h"

namespace ardenkeep {

// The whole of one download (manifest, signature and file): a web host that drips its answer
// holds the tick, and the backups after it, no longer than this.
inline constexpr std::chrono::milliseconds kCompanionDownloadDeadline = std::chrono::seconds(120);
// After a failed download the same file is not fetched again for this long, unless asked
// (RetryNow), so a broken or hostile host costs the backups at most one such delay an hour.
inline constexpr std::chrono::milliseconds kCompanionRetryPause = std::chrono::hours(1);

// What a download is checked against.
struct DownloadRules {
  std::string public_key;  // CompanionPublicKey
  uint64_t max_bytes;      // CompanionMaxBytes
};

// Downloads a program from the vendor's host so that nothing unchecked can ever run. Beside the
// file (path P) the host offers its release manifest (P + ".manifest") and the manifest's
// Ed25519 signature (P + ".sig"). Both are fetched first and checked: the signature against the
// configured key, the manifest's name against the file's, its release against the highest one
// installed (InstalledReleases). Only then is the file streamed into a hidden temporary beside
// its target, never more than max_bytes and never whole in memory, hashed as it arrives; a file
// whose SHA-512 is the manifest's is renamed over the target with mode 0755 and its release put
// on record. On every failure the target is left as it was.
class VerifiedDownload {
 public:
  // `journal` (stderr) gets one line for every refused or failed download; may be null.
  VerifiedDownload(FileDownloader& downloader, FileSystem& fs, SignatureVerifier& verifier,
                   Clock& clock, InstalledReleases& releases, DownloadRules rules,
                   std::ostream* journal)
      : downloader_(downloader),
        fs_(fs),
        verifier_(verifier),
        clock_(clock),
        releases_(releases),
        rules_(std::move(rules)),
        journal_(journal) {}

  // True when `path` on the vendor's host is now at `target`, verified. Raises ArdenkeepError
  // when the target's folder cannot be written.
  bool Fetch(const std::string& path, const std::string& target);
  // The next fetches go ahead even within the pause after a failed one: an administrator's
  // directive asks for a download now.
  void RetryNow() { failed_at_.clear(); }

 private:
  bool Attempt(const std::string& path, const std::string& url, const std::string& target);
  bool Refuse(const std::string& url, const std::string& why);
  std::chrono::milliseconds TimeLeft() const;
  // Takes the small file at `url` whole; false (with `why`) when it fails or is longer than
  // `limit`, which is then refused before it is read whole.
  bool FetchSmall(const std::string& url, size_t limit, std::string& body, std::string& why);
  // Streams the file into a replacement of `target`; true once its SHA-512 is the manifest's.
  bool FetchVerified(const std::string& url, const std::string& target,
                     const ReleaseManifest& manifest);

  FileDownloader& downloader_;
  FileSystem& fs_;
  SignatureVerifier& verifier_;
  Clock& clock_;
  InstalledReleases& releases_;
  DownloadRules rules_;
  std::ostream* journal_;
  std::map<std::string, std::chrono::milliseconds> failed_at_;  // path -> steady time
  std::chrono::milliseconds started_{0};                        // of the download under way
};

}  // namespace ardenkeep

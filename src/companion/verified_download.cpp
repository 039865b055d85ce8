/*
 * Downloads a program only after its signed manifest has been fetched and checked, then streams it
 * into a replacement of the target that is committed only when its SHA-512 matches the manifest.
 * Fetch checks that a host and a key are configured and that the per-path retry pause has passed,
 * starts the shared deadline, and records or clears the failure time. Attempt gets the signature
 * and manifest through FetchSmall, verifies, parses and compares them, then hands over to
 * FetchVerified. Each refusal goes through Refuse for one journal line; a target that cannot be
 * written raises ArdenkeepError instead.
 */
#include "companion/verified_download.h"

#include <memory>
#include <optional>

#include "common/error.h"

namespace ardenkeep {
namespace {

// Owner read, write and execute, others read and execute; the replacement of the target is created
// with these bits.
constexpr unsigned kExecutableMode = 0755;

// The file's name on the host: what its manifest must name.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

// Always returns false, so a caller refuses and returns in one statement; with a null journal the
// reason is dropped.
bool VerifiedDownload::Refuse(const std::string& url, const std::string& why) {
  if (journal_ != nullptr)
    *journal_ << "ardenkeep: download of " << url << " refused: " << why << std::endl;
  return false;
}

std::chrono::milliseconds VerifiedDownload::TimeLeft() const {
  // Measured from started_, which Fetch sets once per attempt, so signature, manifest and file
  // share one budget: 50 s spent of 120 s leaves 70 s, and past the deadline the value is zero or
  // negative.
  return kCompanionDownloadDeadline - (clock_.SteadyNow() - started_);
}

bool VerifiedDownload::Fetch(const std::string& path, const std::string& target) {
  const std::string url = downloader_.VendorUrl(path);
  if (url.empty()) return Refuse(path, "no usable VendorHost is configured");
  // Without a key nothing could be checked, so nothing is fetched.
  if (rules_.public_key.empty()) return Refuse(url, "no CompanionPublicKey is configured");
  // Only a failed Attempt is stamped; the refusals above for a missing host or key, and a refusal
  // within the pause itself, neither start nor extend it.
  const auto failed = failed_at_.find(path);
  // Strictly less than: after a failure at t, a fetch at t + 59 min is refused and one at t + 60
  // min goes ahead.
  if (failed != failed_at_.end() && clock_.SteadyNow() - failed->second < kCompanionRetryPause)
    return Refuse(url,
                  "not tried again within an hour of a failed download (a directive tries "
                  "at once)");
  started_ = clock_.SteadyNow();
  const bool fetched = Attempt(path, url, target);
  if (fetched) {
    failed_at_.erase(path);
  } else {
    // Stamped when the attempt ends, so the pause counts from when it gave up.
    failed_at_[path] = clock_.SteadyNow();
  }
  return fetched;
}

bool VerifiedDownload::Attempt(const std::string& path, const std::string& url,
                               const std::string& target) {
  // The small signed part first: a refused release costs a few hundred bytes, not the file.
  std::string signature, manifest_text, why;
  if (!FetchSmall(url + ".sig", kMaxSignatureBytes, signature, why))
    return Refuse(url, "its signature " + url + ".sig could not be fetched: " + why);
  if (!FetchSmall(url + ".manifest", kMaxManifestBytes, manifest_text, why))
    return Refuse(url, "its manifest " + url + ".manifest could not be fetched: " + why);
  // Verify gives an empty string when the signature matches and the reason otherwise; the manifest
  // is parsed only after this.
  why = verifier_.Verify(rules_.public_key, manifest_text, signature);
  if (!why.empty()) return Refuse(url, why);
  const std::optional<ReleaseManifest> manifest = ParseReleaseManifest(manifest_text);
  if (!manifest) return Refuse(url, "its manifest is not the lines name=, release= and sha512=");
  // NameOf keeps the text after the last '/', so a manifest signed for another file cannot be
  // paired with this path.
  if (manifest->name != NameOf(path))
    return Refuse(url, "its manifest is for " + manifest->name + ", not " + NameOf(path));
  const std::optional<uint64_t> installed = releases_.Highest(manifest->name, why);
  if (!installed) return Refuse(url, "the release installed is not known: " + why);
  // An equal release passes, so a lost executable can be fetched again; only a lower number is
  // refused.
  if (manifest->release < *installed)
    return Refuse(url, "older release: release " + std::to_string(manifest->release) +
                           " is offered and release " + std::to_string(*installed) +
                           " was installed");

  if (!FetchVerified(url, target, *manifest)) return false;
  // The file is already in place, so a record that cannot be written is only journaled and the
  // fetch still counts as done.
  if (!releases_.Record(manifest->name, manifest->release) && journal_ != nullptr)
    *journal_ << "ardenkeep: cannot record release " << manifest->release << " of "
              << manifest->name << " in " << releases_.path() << std::endl;
  return true;
}

bool VerifiedDownload::FetchSmall(const std::string& url, size_t limit, std::string& body,
                                  std::string& why) {
  bool too_long = false;
  const BodySink sink = [&](std::string_view piece) {
    // Checked before appending: with limit 64 and 60 bytes held, a 5-byte piece makes 65, is not
    // kept, and the sink returns false.
    too_long = body.size() + piece.size() > limit;
    if (!too_long) body.append(piece);
    return !too_long;
  };
  // With no time left the host is not asked at all.
  why = TimeLeft().count() > 0 ? downloader_.DownloadFile(url, sink, TimeLeft())
                               : "not done within the download's time limit";
  // The limit's reason replaces whatever the downloader reported for the transfer the sink cut
  // short.
  if (too_long) why = "it is longer than " + std::to_string(limit) + " bytes";
  return why.empty();
}

bool VerifiedDownload::FetchVerified(const std::string& url, const std::string& target,
                                     const ReleaseManifest& manifest) {
  // The temporary is hidden beside the target; the file system removes those of a download that
  // was killed, as it does for every replacement. The instance lock makes this service their
  // only writer.
  const std::unique_ptr<FileReplacement> replacement = fs_.BeginReplace(target, kExecutableMode);
  // Thrown, not refused; Fetch does not catch it, so no failure time is stamped for the path.
  if (!replacement) throw ArdenkeepError("cannot write " + target);
  Sha512 hash;
  uint64_t received = 0;
  bool too_large = false;
  bool write_failed = false;
  std::string buffer;  // one allocation for every piece
  const BodySink sink = [&](std::string_view piece) {
    // Counted before the piece is taken: exactly max_bytes passes, and one byte more stops with
    // nothing of that piece hashed or written.
    too_large = received + piece.size() > rules_.max_bytes;
    if (too_large) return false;
    received += piece.size();
    hash.Update(piece);
    buffer.assign(piece);
    write_failed = !replacement->Write(buffer);
    return !write_failed;
  };
  const std::string failure = TimeLeft().count() > 0
                                  ? downloader_.DownloadFile(url, sink, TimeLeft())
                                  : "not done within the download's time limit";
  // Checked before the other outcomes, so a write failure raises rather than being reported as a
  // refusal.
  if (write_failed) throw ArdenkeepError("cannot write " + target);
  if (too_large)
    return Refuse(url, "it is larger than CompanionMaxBytes (" + std::to_string(rules_.max_bytes) +
                           " bytes)");
  if (!failure.empty()) return Refuse(url, "the transfer failed: " + failure);
  // The hash covers exactly the bytes written, so a match means the temporary holds the signed
  // file; every return before Commit leaves the target as it was.
  if (hash.Final() != manifest.sha512)
    return Refuse(url, "the file does not match the SHA-512 of its signed manifest");
  if (!replacement->Commit()) throw ArdenkeepError("cannot replace " + target);
  return true;
}

}  // namespace ardenkeep

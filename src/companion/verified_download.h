#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "common/file_system.h"
#include "companion/signature_verifier.h"
#include "monitor/file_downloader.h"

namespace ardenkeep {

// Downloads a program from the vendor's host so that nothing unchecked can ever run: the file
// is fetched into a hidden temporary beside its target, its detached signature (the same path
// with ".sig" appended) is checked against the configured public key, and only then is it
// renamed over the target with mode 0755. On every failure the target is left as it was.
class VerifiedDownload {
 public:
  // `journal` (stderr) gets one line for every refused or failed download; may be null.
  VerifiedDownload(FileDownloader& downloader, FileSystem& fs, SignatureVerifier& verifier,
                   std::string public_key, std::ostream* journal)
      : downloader_(downloader),
        fs_(fs),
        verifier_(verifier),
        public_key_(std::move(public_key)),
        journal_(journal) {}

  // True when `path` on the vendor's host is now at `target`, verified. Raises ArdenkeepError
  // when the target's folder cannot be written, as the download itself does.
  bool Fetch(const std::string& path, const std::string& target);

 private:
  bool Refuse(const std::string& url, const std::string& why);

  FileDownloader& downloader_;
  FileSystem& fs_;
  SignatureVerifier& verifier_;
  std::string public_key_;
  std::ostream* journal_;
};

}  // namespace ardenkeep

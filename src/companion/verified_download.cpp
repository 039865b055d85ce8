#include "companion/verified_download.h"

#include "common/error.h"

namespace ardenkeep {
namespace {

constexpr unsigned kExecutableMode = 0755;

// Removes the temporaries on every path out, a raised error included; after a successful rename
// the body's temporary is gone already and its removal fails harmlessly.
class Temporaries {
 public:
  Temporaries(FileSystem& fs, std::string body, std::string signature)
      : fs_(fs), body_(std::move(body)), signature_(std::move(signature)) {}
  ~Temporaries() {
    if (fs_.FileExists(body_)) fs_.RemoveFile(body_);
    if (fs_.FileExists(signature_)) fs_.RemoveFile(signature_);
  }
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;

  const std::string& body() const { return body_; }
  const std::string& signature() const { return signature_; }

 private:
  FileSystem& fs_;
  std::string body_, signature_;
};

}  // namespace

bool VerifiedDownload::Refuse(const std::string& url, const std::string& why) {
  if (journal_ != nullptr)
    *journal_ << "ardenkeep: download of " << url << " refused: " << why << std::endl;
  return false;
}

bool VerifiedDownload::Fetch(const std::string& path, const std::string& target) {
  const std::string url = downloader_.VendorUrl(path);
  if (url.empty()) return Refuse(path, "no usable VendorHost is configured");
  // Without a key nothing could be checked, so nothing is fetched.
  if (public_key_.empty()) return Refuse(url, "no CompanionPublicKey is configured");

  const Temporaries temp(fs_, HiddenCompanion(target, ".download"),
                         HiddenCompanion(target, ".sig.download"));
  if (!downloader_.DownloadFile(url, temp.body())) return Refuse(url, "the transfer failed");
  if (!downloader_.DownloadFile(url + ".sig", temp.signature()))
    return Refuse(url, "its signature " + url + ".sig could not be fetched");
  const FileContent body = fs_.ReadFile(temp.body());
  const FileContent signature = fs_.ReadFile(temp.signature());
  if (body.status != FileContent::Status::kRead || signature.status != FileContent::Status::kRead)
    return Refuse(url, "the downloaded files cannot be read back");
  const std::string why = verifier_.Verify(public_key_, body.data, signature.data);
  if (!why.empty()) return Refuse(url, why);
  if (!fs_.RenameOver(temp.body(), target, kExecutableMode))
    throw ArdenkeepError("cannot replace " + target);
  return true;
}

}  // namespace ardenkeep

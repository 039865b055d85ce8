#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "monitor/file_downloader.h"
#include "testing/fakes/temp_dir.h"

namespace ardenkeep::fakes {

// A vendor host that serves files from a table by path; anything else is a failed transfer.
// Writes the way the real download does: the whole body to the target, or nothing.
class FakeFileDownloader : public FileDownloader {
 public:
  std::string host = "vendor.example";       // empty: no usable VendorHost
  std::map<std::string, std::string> files;  // path ("/Ardenkeep/Trv_Orlin") -> body
  bool target_unwritable = false;            // every download raises, as a busy target does
  std::vector<std::string> requests;         // URLs in order

  std::string VendorUrl(const std::string& path) const override {
    return host.empty() ? "" : "http://" + host + path;
  }
  bool DownloadFile(const std::string& url, const std::string& target) override {
    requests.push_back(url);
    if (target_unwritable) throw ArdenkeepError("cannot write " + target);
    const std::string prefix = "http://" + host;
    const auto it = files.find(url.substr(prefix.size()));
    if (!url.starts_with(prefix) || it == files.end()) return false;
    WriteWholeFile(target, it->second);
    return true;
  }
};

}  // namespace ardenkeep::fakes

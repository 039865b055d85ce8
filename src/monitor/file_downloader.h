#pragma once

#include <string>

namespace ardenkeep {

// What the companion supervision needs of the monitoring channel: files from the vendor's host.
class FileDownloader {
 public:
  virtual ~FileDownloader() = default;
  // "http://" + VendorHost + path; empty text when no usable host is configured.
  virtual std::string VendorUrl(const std::string& path) const = 0;
  // False when the request fails (an existing target stays as it was); raises ArdenkeepError
  // when the target cannot be written.
  virtual bool DownloadFile(const std::string& url, const std::string& target) = 0;
};

}  // namespace ardenkeep

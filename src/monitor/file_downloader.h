#pragma once

#include <chrono>
#include <string>

#include "net/http.h"

namespace ardenkeep {

// What the companion supervision needs of the monitoring channel: files from the vendor's host.
class FileDownloader {
 public:
  virtual ~FileDownloader() = default;
  // "http://" + VendorHost + path; empty text when no usable host is configured.
  virtual std::string VendorUrl(const std::string& path) const = 0;
  // GETs `url` into `sink` piece by piece, within `deadline`. Empty text when the transfer
  // completed; otherwise why not (connection, time-out, error status, a piece the sink refused).
  virtual std::string DownloadFile(const std::string& url, const BodySink& sink,
                                   std::chrono::milliseconds deadline) = 0;
};

}  // namespace ardenkeep

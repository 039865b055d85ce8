#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "monitor/file_downloader.h"

namespace ardenkeep::fakes {

// A vendor host that serves files from a table by path, each body in pieces of `piece_bytes`;
// anything else is a failed transfer.
class FakeFileDownloader : public FileDownloader {
 public:
  std::string host = "vendor.example";       // empty: no usable VendorHost
  std::map<std::string, std::string> files;  // path ("/Ardenkeep/Trv_Orlin") -> body
  size_t piece_bytes = 4096;
  std::vector<std::string> requests;                   // URLs in order
  std::vector<std::chrono::milliseconds> deadlines;    // what each request was given
  std::function<void(const std::string& url)> before;  // runs as each request begins

  std::string VendorUrl(const std::string& path) const override {
    return host.empty() ? "" : "http://" + host + path;
  }
  std::string DownloadFile(const std::string& url, const BodySink& sink,
                           std::chrono::milliseconds deadline) override {
    requests.push_back(url);
    deadlines.push_back(deadline);
    if (before) before(url);
    const std::string prefix = "http://" + host;
    const auto it = url.starts_with(prefix) ? files.find(url.substr(prefix.size())) : files.end();
    if (it == files.end()) return "HTTP request to " + url + " failed with status 404";
    const std::string& body = it->second;
    for (size_t at = 0; at < body.size(); at += piece_bytes) {
      if (!sink(std::string_view(body).substr(at, std::min(piece_bytes, body.size() - at))))
        return "HTTP request to " + url + " failed: the body was refused";
    }
    return "";
  }
};

}  // namespace ardenkeep::fakes

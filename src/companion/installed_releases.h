#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/file_system.h"

namespace ardenkeep {

inline constexpr const char* kInstalledReleasesFileName = "Ardenkeep.releases";

// The highest release of each downloaded file that the service installed, one "name=release"
// line per file in a file of the home folder beside the status file. Not in the settings: the
// administrator's file is not the place for what the service learns, and a settings rewrite must
// never lower it. Only the service writes it (the instance lock keeps it to one per folder).
class InstalledReleases {
 public:
  InstalledReleases(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  // The highest release of `name` on record, 0 when none is. Nothing when the file exists and
  // cannot be read or is damaged, with why in `error`: a release could not be judged then.
  std::optional<uint64_t> Highest(const std::string& name, std::string& error);
  // Puts `release` of `name` on record unless a higher one is. False when the file cannot be
  // read or written.
  bool Record(const std::string& name, uint64_t release);

  const std::string& path() const { return path_; }

 private:
  std::optional<std::map<std::string, uint64_t>> Load(std::string& error);

  FileSystem& fs_;
  std::string path_;
};

}  // namespace ardenkeep

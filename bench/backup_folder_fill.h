#pragma once

#include <cstdio>
#include <string>

#include "common/clock.h"

namespace ardenkeep::bench {

// The five databases whose files fill a benchmark's backup folder.
inline constexpr const char* kFolderDatabases[] = {"StockHollow", "Pixelhold", "BRAXONVILLE01",
                                                   "QUENDALIST", "Archive"};

// Creates `count` empty backup-shaped files in `folder`: the five databases, five extensions
// each, 25 files a day from `first` on, the way years of daily backups pile up.
inline void FillBackupFolder(const std::string& folder, int count, const LocalTime& first) {
  const char* exts[] = {".ful", ".inc", ".trf", ".tri", ".log"};
  for (int i = 0; i < count; ++i) {
    const LocalTime day = AddDays(first, i / 25);
    char name[64];
    std::snprintf(name, sizeof name, "%s(%04d%02d%02d)%s", kFolderDatabases[i % 5], day.year,
                  day.month, day.day, exts[(i / 5) % 5]);
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
}

}  // namespace ardenkeep::bench

#pragma once

#include <string>

#include "common/file_system.h"

namespace ardenkeep {

// Copies the file `source` to `destination` (in another folder: a mounted share, a UNC path),
// creating the destination's folder when needed. The bytes go into a hidden temporary beside the
// destination, read and written piece by piece (never the whole file in memory), flushed to the
// disk and renamed over the destination in one step, so the destination is never a torn file;
// its size is then compared with the source's. Empty when done; otherwise why not, one line for
// the journal (a failed copy leaves no temporary behind).
std::string CopyFileToFolder(FileSystem& files, const std::string& source,
                             const std::string& destination);

}  // namespace ardenkeep

#pragma once

#include <memory>
#include <string>

#include "net/http.h"

namespace ardenkeep {

// Opens `range` of a file as a request body (each platform its own way), read with positioned reads
// as it goes out. nullptr with the reason in `error` when the file cannot be opened or is shorter
// than the range.
std::unique_ptr<HttpBodySource> OpenFileRange(const HttpFileRange& range, std::string& error);

}  // namespace ardenkeep

#pragma once

#include <functional>
#include <string>

namespace ardenkeep::fakes {

// Where a recording double writes each call it receives, as one line. Several doubles sharing
// one sink give one list in which a test sees the order across all of them.
using CallSink = std::function<void(const std::string& call)>;

}  // namespace ardenkeep::fakes

#pragma once

#include <cstddef>

namespace ardenkeep {

// What the monitoring channel's socket adapters keep to on every platform, so a Windows build
// and a Linux build wait and cut alike.

// At most this many reply bytes are taken from one socket exchange; the reply protocol is one
// short line, so anything longer is cut rather than buffered.
inline constexpr size_t kMaxSocketReplyBytes = 64 * 1024;

// The largest datagram taken in answer to a UDP request (the most a UDP datagram can carry).
inline constexpr size_t kMaxDatagramBytes = 65535;

}  // namespace ardenkeep

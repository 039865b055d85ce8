#pragma once

#include <cstddef>
#include <string>

namespace ardenkeep {

// When stdin is a terminal: one line typed there (at most `max_bytes`; the rest of the line is
// read and dropped), without its line end, the typing not shown unless `echo`; true. False, with
// nothing read, when stdin is no terminal.
bool ReadTerminalLine(bool echo, size_t max_bytes, std::string& line);

}  // namespace ardenkeep

#pragma once

#include <cstddef>
#include <string>

namespace ardenkeep {

// When stdout or stderr is a console, std::cout or std::cerr writes there through WriteConsoleW
// from then on, each line turned from UTF-8 into UTF-16: a console shows text in its own code
// page otherwise, and Korean comes out garbled in code page 949. Redirected to a file or a pipe,
// they stay as they are and write UTF-8.
void WriteConsoleLines();

// When stdin is a console: one line typed there (at most `max_bytes` of UTF-8), read through
// ReadConsoleW, the typing not shown unless `echo`; true. False, with nothing read, when stdin is
// no console (a file or a pipe).
bool ReadConsoleLine(bool echo, size_t max_bytes, std::string& line);

}  // namespace ardenkeep

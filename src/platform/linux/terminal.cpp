#include "platform/linux/terminal.h"

#include <termios.h>
#include <unistd.h>

namespace ardenkeep {

bool ReadTerminalLine(bool echo, size_t max_bytes, std::string& line) {
  if (::isatty(STDIN_FILENO) != 1) return false;
  termios saved{};
  const bool quiet = !echo && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios hidden = saved;
    // The typing is not shown; the Enter that ends it still moves to the next line.
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  line.clear();
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
    if (line.size() < max_bytes) line += c;
  if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return true;
}

}  // namespace ardenkeep

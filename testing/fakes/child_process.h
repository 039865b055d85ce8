#pragma once

// Running a stand-in (or any helper program) as a child of a test: start it with its stdout on a
// pipe, read the line it prints once it is ready, stop it however it behaves.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ardenkeep::fakes {

// Starts `args` (the first word looked up in PATH unless it holds a "/") with its stdout on a
// pipe whose reading end goes to `stdout_fd`, and its stderr appended to `stderr_log` (empty: the
// test's own stderr). Throws std::runtime_error when it cannot be started.
pid_t SpawnWithStdoutPipe(std::vector<std::string> args, const std::string& stderr_log,
                          int& stdout_fd);

// The first line the child writes, without its end: read until the line ends, the pipe closes or
// `limit` has passed. Closes `fd`.
std::string ReadFirstLine(int fd, std::chrono::milliseconds limit);

// SIGTERM, then SIGKILL once `limit` has passed; waits for it either way and sets `pid` to -1.
// Nothing for a `pid` that is not positive.
void StopChild(pid_t& pid, std::chrono::milliseconds limit);

}  // namespace ardenkeep::fakes

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <thread>

#include "platform/linux/fd_stream_buf.h"
#include "platform/platform.h"

namespace ardenkeep {

// The foreground service host under systemd: SIGTERM, SIGINT and SIGHUP become the stop
// request, readiness, the start's progress and stopping are told to systemd when it started us
// (NOTIFY_SOCKET).
class LinuxServiceHost : public PlatformServiceHost {
 public:
  // How long one step of the start (a connect, a statement, a probe) may take before systemd
  // gives up on the start: above the 15 s login time-out and the statement and HTTP limits. The
  // unit's start time-out is the same, so the steps before the first progress message have it
  // too.
  static constexpr std::chrono::seconds kStartStepAllowance{120};
  // The signal thread's name, as `ps -L` and /proc/PID/task/TID/comm show it.
  static constexpr const char* kSignalThreadName = "stop-signals";

  // Blocks the stop signals in the calling thread before starting the signal thread, so
  // construct it before any other thread exists: every later thread inherits the mask. Also
  // ignores SIGPIPE and puts std::cerr on a buffer that survives failed writes, for the host's
  // lifetime: stderr (the journal, or a terminal's pipe) going away must not end the service or
  // silence it for good.
  LinuxServiceHost();
  ~LinuxServiceHost() override;
  LinuxServiceHost(const LinuxServiceHost&) = delete;
  LinuxServiceHost& operator=(const LinuxServiceHost&) = delete;

  Request WaitForRequest(std::chrono::milliseconds timeout) override;
  // The start is still moving: systemd allows it kStartStepAllowance more from now.
  void NotifyStartProgressing() override;
  void NotifyReady() override;
  void NotifyStopping() override;
  // When stderr is the journal stream systemd gave us (JOURNAL_STREAM names its device and
  // inode): systemd reads a line's "<N>" prefix as its priority, so std::cerr then gives "<6>"
  // (info) to every line without a prefix of its own. A JOURNAL_STREAM inherited by a command
  // run from a service's shell, with stderr on a terminal or in a file, does not count: there the
  // prefix would only be noise.
  bool StderrIsJournal() const override { return journal_; }

 private:
  void WatchSignals();

  const bool journal_;
  FdStreamBuf stderr_buf_;
  std::streambuf* previous_stderr_buf_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_requested_ = false;
  std::atomic<bool> closing_{false};
  std::thread signal_thread_;
};

}  // namespace ardenkeep

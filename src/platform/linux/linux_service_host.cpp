#include "platform/linux/linux_service_host.h"

#include <signal.h>
#include <systemd/sd-daemon.h>
#include <time.h>

#include <iostream>

namespace ardenkeep {
namespace {

// SIGHUP is what a dropped terminal session sends a foreground run: it stops the service the
// way SIGTERM does, after the running tick, never in the middle of a backup.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

LinuxServiceHost::LinuxServiceHost() : previous_stderr_buf_(std::cerr.rdbuf(&stderr_buf_)) {
  // A write to a pipe whose reader has gone fails with EPIPE instead of killing the process.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_thread_ = std::thread([this] { WatchSignals(); });
}

LinuxServiceHost::~LinuxServiceHost() {
  closing_ = true;
  signal_thread_.join();
  std::cerr.flush();
  std::cerr.rdbuf(previous_stderr_buf_);
}

void LinuxServiceHost::WatchSignals() {
  const sigset_t set = StopSignals();
  // Short waits so the destructor can end the thread without sending itself a signal.
  const timespec poll{0, 200'000'000};
  while (!closing_) {
    if (sigtimedwait(&set, nullptr, &poll) < 0) continue;
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = true;
    }
    cv_.notify_all();
  }
}

ServiceHost::Request LinuxServiceHost::WaitForRequest(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return stop_requested_; })) return Request::kNone;
  lock.unlock();
  NotifyStopping();
  return Request::kStop;
}

void LinuxServiceHost::NotifyStartProgressing() {
  const auto usec = std::chrono::microseconds(kStartStepAllowance).count();
  sd_notifyf(0, "EXTEND_TIMEOUT_USEC=%lld", static_cast<long long>(usec));
}

void LinuxServiceHost::NotifyReady() { sd_notify(0, "READY=1"); }

void LinuxServiceHost::NotifyStopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace ardenkeep

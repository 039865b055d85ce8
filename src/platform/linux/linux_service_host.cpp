#include "platform/linux/linux_service_host.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <iostream>
#include <string>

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

bool StderrIsJournalStream() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat st {};
  if (stream == nullptr || ::fstat(2, &st) != 0) return false;
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
             std::to_string(static_cast<unsigned long long>(st.st_ino)) ==
         stream;
}

}  // namespace

LinuxServiceHost::LinuxServiceHost()
    : journal_(StderrIsJournalStream()),
      stderr_buf_(2, journal_ ? SD_INFO : ""),
      previous_stderr_buf_(std::cerr.rdbuf(&stderr_buf_)) {
  // A write to a pipe whose reader has gone fails with EPIPE instead of killing the process.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_thread_ = std::thread([this] { WatchSignals(); });
  pthread_setname_np(signal_thread_.native_handle(), kSignalThreadName);
}

LinuxServiceHost::~LinuxServiceHost() {
  closing_ = true;
  // The wake-up goes to the signal thread alone, so no other thread and no later host can take
  // it for a stop request; it stays pending until that thread waits, so it is never missed.
  pthread_kill(signal_thread_.native_handle(), SIGTERM);
  signal_thread_.join();
  std::cerr.flush();
  std::cerr.rdbuf(previous_stderr_buf_);
}

void LinuxServiceHost::WatchSignals() {
  const sigset_t set = StopSignals();
  // No time-out: an idle service must not wake between ticks, and the destructor wakes this
  // thread itself.
  for (;;) {
    const int signal_number = sigwaitinfo(&set, nullptr);
    if (closing_) return;
    if (signal_number < 0) continue;  // EINTR: interrupted, not a signal of the set
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = true;
    }
    cv_.notify_all();
  }
}

ServiceHost::Request LinuxServiceHost::WaitForRequest(std::chrono::milliseconds timeout) {
  // The service waits here between ticks, most of its life: what a tick freed (a listing of the
  // backup folder, query results, a log file read piece by piece) goes back to the system
  // instead of staying in the heap as private memory until the next tick.
  malloc_trim(0);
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

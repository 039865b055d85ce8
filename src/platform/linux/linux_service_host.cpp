#include "platform/linux/linux_service_host.h"

#include <signal.h>
#include <systemd/sd-daemon.h>
#include <time.h>

namespace ardenkeep {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

LinuxServiceHost::LinuxServiceHost() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_thread_ = std::thread([this] { WatchSignals(); });
}

LinuxServiceHost::~LinuxServiceHost() {
  closing_ = true;
  signal_thread_.join();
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

void LinuxServiceHost::NotifyReady() { sd_notify(0, "READY=1"); }

void LinuxServiceHost::NotifyStopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace ardenkeep

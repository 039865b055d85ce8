#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/service_ports.h"

namespace ardenkeep {

// The foreground service host under systemd: SIGTERM and SIGINT become the stop request,
// readiness and stopping are told to systemd when it started us (NOTIFY_SOCKET).
class LinuxServiceHost : public ServiceHost {
 public:
  // Blocks SIGTERM and SIGINT in the calling thread before starting the signal thread, so
  // construct it before any other thread exists: every later thread inherits the mask.
  LinuxServiceHost();
  ~LinuxServiceHost() override;
  LinuxServiceHost(const LinuxServiceHost&) = delete;
  LinuxServiceHost& operator=(const LinuxServiceHost&) = delete;

  Request WaitForRequest(std::chrono::milliseconds timeout) override;
  void NotifyReady();
  void NotifyStopping();

 private:
  void WatchSignals();

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_requested_ = false;
  std::atomic<bool> closing_{false};
  std::thread signal_thread_;
};

}  // namespace ardenkeep

#pragma once

// The threads that serve the connections: one per connection, joined once it has ended, so a
// server that takes connections for days keeps only the threads of the clients still there.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ardenkeep::standin {

class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Serves the connected socket `fd` on a thread of its own; the socket is closed when `serve`
  // returns. Threads that ended since the last call are joined first. False when no thread
  // could be started (the caller still owns `fd`).
  bool Start(int fd, std::function<void(int)> serve);
  // Shuts every open connection down and waits until each thread has ended.
  void StopAll();

 private:
  struct Running {
    int fd = -1;
    std::thread thread;
  };

  void Finish(uint64_t id);
  void JoinEnded();

  std::mutex mu_;
  std::condition_variable all_ended_;
  uint64_t next_id_ = 0;
  std::map<uint64_t, Running> running_;
  std::vector<std::thread> ended_;
};

}  // namespace ardenkeep::standin

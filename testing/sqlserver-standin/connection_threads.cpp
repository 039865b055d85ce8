#include "connection_threads.h"

#include <sys/socket.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace ardenkeep::standin {

ConnectionThreads::~ConnectionThreads() { StopAll(); }

bool ConnectionThreads::Start(int fd, std::function<void(int)> serve) {
  JoinEnded();
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t id = next_id_++;
  Running& slot = running_[id];
  slot.fd = fd;
  try {
    // The thread's Finish waits for this lock, so it always finds its slot filled in.
    slot.thread = std::thread([this, id, fd, serve = std::move(serve)] {
      serve(fd);
      Finish(id);
    });
  } catch (const std::system_error&) {
    running_.erase(id);
    return false;
  }
  return true;
}

void ConnectionThreads::Finish(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto node = running_.extract(id);
  // Closed under the lock: StopAll never shuts down a number that a new connection reuses.
  close(node.mapped().fd);
  ended_.push_back(std::move(node.mapped().thread));
  all_ended_.notify_all();
}

void ConnectionThreads::JoinEnded() {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ended.swap(ended_);
  }
  for (auto& t : ended) t.join();
}

void ConnectionThreads::StopAll() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    for (const auto& [id, running] : running_) shutdown(running.fd, SHUT_RDWR);
    all_ended_.wait(lock, [this] { return running_.empty(); });
  }
  JoinEnded();
}

}  // namespace ardenkeep::standin

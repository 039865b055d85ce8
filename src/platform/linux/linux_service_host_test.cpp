#include "platform/linux/linux_service_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/fakes/temp_dir.h"

namespace ardenkeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 'S' once the thread sleeps in its wait.
char State(const std::string& task) {
  const std::string stat = fakes::ReadWholeFile(task + "/stat");
  const auto end_of_name = stat.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= stat.size() ? '?'
                                                                            : stat[end_of_name + 2];
}

// The /proc folder of the host's signal thread, found by its name; empty when there is none. A
// thread that has just been joined may linger there for a moment, dead.
std::string SignalThreadTask() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    const char state = State(task.path());
    if (name == LinuxServiceHost::kSignalThreadName && state != 'Z' && state != 'X')
      return task.path();
  }
  return "";
}

// How often the thread has gone to sleep: one more each time it wakes and waits again.
long VoluntarySwitches(const std::string& task) {
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    long count = -1;
    if (fields >> key >> count && key == "voluntary_ctxt_switches:") return count;
  }
  return -1;
}

// Bounded: the thread reaches its wait almost at once, but a busy machine may delay it.
bool UntilSleeping(const std::string& task) {
  for (int i = 0; i < 10'000; ++i) {
    if (State(task) == 'S') return true;
    std::this_thread::yield();
    if (i % 100 == 99) std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Every signal that ends the service, sent to the process as kill(1) or systemd sends it, is
// a stop request; the host then ends without waiting for anything else.
TEST(LinuxServiceHost, EveryStopSignalIsAStopRequest) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    LinuxServiceHost host;
    ASSERT_EQ(::kill(::getpid(), signal_number), 0);
    EXPECT_EQ(host.WaitForRequest(60s), ServiceHost::Request::kStop);
  }
}

// An idle service must not wake between ticks: the signal thread sleeps through a wait for
// requests that times out, and wakes for a stop signal. It has no time-out of its own, so the
// host's destruction ending it shows that the destruction wakes it rather than waiting.
TEST(LinuxServiceHost, TheSignalThreadSleepsUntilASignalOrTheHostsEnd) {
  LinuxServiceHost host;
  const std::string task = SignalThreadTask();
  ASSERT_NE(task, "");
  ASSERT_TRUE(UntilSleeping(task));
  const long asleep = VoluntarySwitches(task);
  ASSERT_GE(asleep, 0);

  EXPECT_EQ(host.WaitForRequest(500ms), ServiceHost::Request::kNone);
  EXPECT_EQ(VoluntarySwitches(task), asleep) << "the idle signal thread woke up";

  // The count does see a wake-up: a stop signal's.
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_EQ(host.WaitForRequest(60s), ServiceHost::Request::kStop);
  for (int i = 0; i < 10'000 && VoluntarySwitches(task) == asleep; ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_GT(VoluntarySwitches(task), asleep);
}

}  // namespace
}  // namespace ardenkeep

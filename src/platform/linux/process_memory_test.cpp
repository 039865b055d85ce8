// What the platform does to keep secrets out of a core dump and out of /proc/PID/environ; each
// check runs in a child process, since it changes the process for good.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "platform/platform.h"

namespace ardenkeep {
namespace {

// The exit status of `check` run in a child process; -1 when it did not exit.
int InChild(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(check());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessMemory, TheProcessIsMadeNotDumpable) {
  EXPECT_EQ(InChild([] {
              if (::prctl(PR_GET_DUMPABLE) != 1) return 2;  // dumpable to begin with
              Platform().ProtectProcessMemory();
              return ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1;
            }),
            0);
}

TEST(ProcessMemory, AnEnvironmentValueIsTakenOnce) {
  EXPECT_EQ(InChild([] {
              ::setenv("ARDENKEEP_TEST_SECRET", "12345", 1);
              if (Platform().TakeEnvironmentValue("ARDENKEEP_TEST_SECRET") != "12345") return 1;
              if (std::getenv("ARDENKEEP_TEST_SECRET") != nullptr) return 2;
              return Platform().TakeEnvironmentValue("ARDENKEEP_TEST_SECRET").empty() ? 0 : 3;
            }),
            0);
}

}  // namespace
}  // namespace ardenkeep

// sqlserver-standin --port N --data DIR [--config FILE] [--trace FILE] [--browser-port N]
//
// A TDS 7.4 server on 127.0.0.1 with SQLite behind it that stands in for Microsoft SQL Server
// in the tests (see README.md). Prints one line when it listens; stops on SIGTERM or SIGINT.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "browser.h"
#include "config.h"
#include "connection_threads.h"
#include "engine.h"
#include "session.h"

namespace {

int g_wake[2] = {-1, -1};

void OnSignal(int) {
  const char c = 's';
  [[maybe_unused]] const ssize_t n = write(g_wake[1], &c, 1);
}

int Usage(const char* message) {
  std::fprintf(stderr,
               "sqlserver-standin: %s\nusage: sqlserver-standin --port N --data DIR [--config "
               "FILE] [--trace FILE] [--browser-port N]\n",
               message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ardenkeep::standin;
  int port = -1;
  int browser_port = 0;
  std::string data, config_path, trace_path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + a).c_str());
    const std::string v = argv[++i];
    if (a == "--port") {
      port = std::atoi(v.c_str());
    } else if (a == "--data") {
      data = v;
    } else if (a == "--config") {
      config_path = v;
    } else if (a == "--trace") {
      trace_path = v;
    } else if (a == "--browser-port") {
      browser_port = std::atoi(v.c_str());
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (port < 0 || port > 65535 || data.empty()) return Usage("--port and --data are required");
  if (browser_port < 0 || browser_port > 65535)
    return Usage("--browser-port wants a port (0: off)");

  Config config = DefaultConfig();
  std::string error;
  if (!config_path.empty() && !LoadConfig(config_path, config, &error)) {
    std::fprintf(stderr, "sqlserver-standin: %s\n", error.c_str());
    return 2;
  }
  std::unique_ptr<TraceLog> trace;
  if (!trace_path.empty()) {
    trace = std::make_unique<TraceLog>(trace_path);
    if (!trace->ok()) {
      std::fprintf(stderr, "sqlserver-standin: cannot write trace file %s\n", trace_path.c_str());
      return 2;
    }
  }
  Engine engine(config, data);
  if (!engine.Open(&error)) {
    std::fprintf(stderr, "sqlserver-standin: %s\n", error.c_str());
    return 2;
  }

  if (pipe(g_wake) != 0) return 2;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 64) != 0) {
    std::fprintf(stderr, "sqlserver-standin: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  BrowserResponder browser(config, ntohs(addr.sin_port));
  std::thread browser_thread;
  if (browser_port > 0) {
    if (!browser.Bind(browser_port, &error)) {
      std::fprintf(stderr, "sqlserver-standin: %s\n", error.c_str());
      return 1;
    }
    browser_thread = std::thread([&browser, &trace] { browser.Serve(g_wake[0], trace.get()); });
  }
  std::printf("sqlserver-standin listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  ConnectionThreads connections;
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    // Out of threads: the client's connection is closed at once instead of the server dying.
    if (!connections.Start(
            fd, [&engine, &trace](int conn) { ServeConnection(conn, engine, trace.get()); }))
      close(fd);
  }
  close(listener);
  connections.StopAll();
  if (browser_thread.joinable()) browser_thread.join();
  return 0;
}

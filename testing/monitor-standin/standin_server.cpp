#include "testing/monitor-standin/standin_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>

#include "testing/monitor-standin/http_message.h"
#include "testing/monitor-standin/record_text.h"

namespace ardenkeep::standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kProbeRequest[] = "012PNG*013PNG";
constexpr char kLineEnd[] = "\r\n";
constexpr size_t kMaxRequestBytes = 16 << 20;
constexpr int kLoopMilliseconds = 20;

// Appends one record per line to the record file and flushes it at once, so a test reading the
// file sees every record written before the stand-in answered.
class Recorder {
 public:
  Recorder(const std::string& path, bool echo)
      : file_(std::fopen(path.c_str(), "ab")), echo_(echo) {}
  ~Recorder() {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool ok() const { return file_ != nullptr; }
  void Record(const std::string& kind, const std::string& text) {
    Write(kind + " " + EscapeRecordText(text));
  }
  void Write(const std::string& record) {
    const std::string line = record + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    if (echo_) std::fwrite(line.data(), 1, line.size(), stderr);
  }

 private:
  std::FILE* file_;
  bool echo_;
};

int Listen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

std::string Response(int status, const std::string& reason, const std::string& body,
                     size_t announced_length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(announced_length) +
         "\r\nConnection: close\r\n\r\n" + body;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  out = content.str();
  return true;
}

// A served path: plain names joined by '/', below the files folder. No segment may be empty (no
// absolute path, no "a//b"), start with '.' (no "..", no hidden file) or hold a backslash, so
// nothing outside the folder can be reached.
bool IsServablePath(const std::string& path) {
  for (size_t start = 0;;) {
    const size_t end = path.find('/', start);
    const std::string segment = path.substr(start, end - start);
    if (segment.empty() || segment[0] == '.' || segment.find('\\') != std::string::npos)
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The file a GET of `target` ("/<path>") serves: a regular file at a servable path (a folder is
// not found, rather than an empty body).
bool ReadServedFile(const std::string& files_dir, const std::string& target, std::string& body) {
  if (files_dir.empty() || !target.starts_with('/') || !IsServablePath(target.substr(1)))
    return false;
  const std::string file = files_dir + target;
  return std::filesystem::is_regular_file(file) && ReadWholeFile(file, body);
}

// The two report endpoints, the requests `http-scope=reports` aims a fault at.
bool IsReportPath(const std::string& target) {
  return target == "/API/BK_SendError.php" || target == "/API/BK_TxCommandAndError.php";
}

// Every request but the probe and the two report endpoints: the downloads.
bool IsFilePath(const std::string& target) {
  return target != "/isValidServer.php" && !IsReportPath(target);
}

// Bytes of a made-up body taken into the send buffer at a time: a body of any size goes out
// without ever being held whole.
constexpr size_t kMadeUpPiece = 64 * 1024;

struct Connection {
  int fd;
  bool http;
  std::string in;
  std::string out;
  bool close_after_write = false;
  bool closed = false;
  bool drip = false;  // the answer goes out one byte at a time
  Clock::time_point next_send{};
  uint64_t made_up_left = 0;  // bytes of a made-up body still to go after `out`
};

class Server {
 public:
  Server(ServerOptions options, Recorder& recorder)
      : options_(std::move(options)), switches_(options_.switches), recorder_(recorder) {}

  int Run(int stop_fd) {
    line_listener_ = Listen(options_.line_port);
    http_listener_ = Listen(options_.http_port);
    if (line_listener_ < 0 || http_listener_ < 0) {
      std::fprintf(stderr, "monitor-standin: cannot listen: %s\n", std::strerror(errno));
      return 1;
    }
    line_port_ = BoundPort(line_listener_);
    std::printf("LISTENING line-port=%d http-port=%d\n", line_port_, BoundPort(http_listener_));
    std::fflush(stdout);
    ReloadControl();
    SyncLineListener();
    for (;;) {
      std::vector<pollfd> fds{
          {stop_fd, POLLIN, 0}, {line_listener_, POLLIN, 0}, {http_listener_, POLLIN, 0}};
      const auto now = Clock::now();
      int wait = kLoopMilliseconds;
      for (const auto& c : connections_) {
        const bool owing = !c.out.empty() || c.made_up_left > 0;
        const bool sending = owing && (!c.drip || now >= c.next_send);
        fds.push_back({c.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0});
        // A drip's next byte wakes the loop on time, so the pace is the one set.
        if (owing && c.drip && !sending) {
          const auto due = std::chrono::ceil<std::chrono::milliseconds>(c.next_send - now);
          wait = std::min(wait, static_cast<int>(due.count()));
        }
      }
      if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return 1;
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) Accept(line_listener_, false);
      if (fds[2].revents & POLLIN) Accept(http_listener_, true);
      size_t i = 3;
      for (auto& c : connections_) {
        if (i >= fds.size()) break;  // accepted during this round
        const short revents = fds[i++].revents;
        if (revents & (POLLIN | POLLHUP | POLLERR)) Receive(c);
        if (!c.closed && (revents & POLLOUT)) Flush(c);
      }
      connections_.remove_if([](const Connection& c) { return c.closed; });
      ReloadControl();
    }
    for (auto& c : connections_) ::close(c.fd);
    if (line_listener_ >= 0) ::close(line_listener_);
    ::close(http_listener_);
    return 0;
  }

 private:
  void Accept(int listener, bool http) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) connections_.push_back({fd, http, "", "", false, false});
  }

  void Close(Connection& c) {
    ::close(c.fd);
    c.closed = true;
  }

  void Receive(Connection& c) {
    if (!c.http && switches_.line.rfind("reset", 0) == 0) {
      Reset(c);
      return;
    }
    char buffer[16384];
    const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      if (!c.http) {
        if (!c.in.empty()) recorder_.Record("PARTIAL", c.in);
        recorder_.Write("CLOSED");
      }
      Close(c);
      return;
    }
    if (c.close_after_write) return;  // answered already; the rest is not read
    c.in.append(buffer, static_cast<size_t>(n));
    if (c.http) {
      HandleHttp(c);
    } else {
      HandleLines(c);
    }
    if (!c.closed && (!c.out.empty() || c.made_up_left > 0)) Flush(c);
  }

  // Sends what the connection owes, or with a drip its next byte once it is due.
  void Flush(Connection& c) {
    const auto now = Clock::now();
    if (c.drip && now < c.next_send) return;
    if (c.out.size() < kMadeUpPiece && c.made_up_left > 0) {
      const size_t more = static_cast<size_t>(std::min<uint64_t>(kMadeUpPiece, c.made_up_left));
      c.out.append(more, 'Z');
      c.made_up_left -= more;
    }
    const size_t size = c.drip ? 1 : c.out.size();
    const ssize_t n = ::send(c.fd, c.out.data(), size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0) {
      Close(c);
      return;
    }
    c.out.erase(0, static_cast<size_t>(n));
    c.next_send = now + std::chrono::milliseconds(switches_.drip_ms);
    if (c.out.empty() && c.made_up_left == 0 && c.close_after_write) Close(c);
  }

  // A server that answers without reading the request, or aborts: whatever arrived stays unread
  // and the connection ends with a reset (SO_LINGER 0) instead of a close.
  void Reset(Connection& c) {
    if (switches_.line == "reset") {
      ::send(c.fd, switches_.probe_reply.data(), switches_.probe_reply.size(), MSG_NOSIGNAL);
    }
    const linger abort{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    recorder_.Write("RESET");
    Close(c);
  }

  void HandleLines(Connection& c) {
    size_t end;
    while (!c.closed && (end = c.in.find(kLineEnd)) != std::string::npos) {
      const std::string line = c.in.substr(0, end);
      c.in.erase(0, end + 2);
      recorder_.Record("LINE", line);
      if (switches_.line == "close") {
        Close(c);
      } else if (switches_.line == "answer" && line == kProbeRequest) {
        c.out += switches_.probe_reply;
      } else if (switches_.line == "answer" && line.rfind("TXE||", 0) == 0) {
        c.out += "OK";
      }
    }
  }

  void HandleHttp(Connection& c) {
    HttpRequest request;
    const ParseResult parsed = ParseHttpRequest(c.in, request);
    if (parsed == ParseResult::kNeedMore && c.in.size() <= kMaxRequestBytes) return;
    c.in.clear();
    c.close_after_write = true;
    if (parsed != ParseResult::kComplete) {
      c.out = Response(400, "Bad Request", "", 0);
      return;
    }
    recorder_.Record("REQUEST", request.method + " " + request.target);
    for (const auto& line : request.header_lines) recorder_.Record("HEADER", line);
    const bool in_scope = switches_.http_scope == "all" ||
                          (switches_.http_scope == "reports" && IsReportPath(request.target)) ||
                          (switches_.http_scope == "files" && IsFilePath(request.target));
    const std::string fault = in_scope ? switches_.http : "answer";
    c.drip = fault == "drip";
    if (fault == "stall") {
      c.out.clear();  // holds the connection without a word until the client gives up
      return;
    }
    if (fault == "500") {
      c.out = Response(500, "Internal Server Error", "error", 5);
      return;
    }
    if (request.method == "GET" && !switches_.big_path.empty() &&
        request.target == switches_.big_path) {
      c.out = Response(200, "OK", "", switches_.big_bytes);
      c.made_up_left = switches_.big_bytes;
      return;
    }
    int status = 200;
    std::string body;
    Route(request, status, body);
    const std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    // Announcing more than is sent breaks the transfer off in the middle of the body.
    const size_t announced = body.size() + (fault == "truncate" ? 1024 : 0);
    c.out = Response(status, reason, body, announced);
  }

  void Route(const HttpRequest& request, int& status, std::string& body) {
    if (request.method == "GET" && request.target == "/isValidServer.php") {
      body = switches_.probe_body;
    } else if (request.method == "POST" && IsReportPath(request.target)) {
      std::vector<FormPart> parts;
      if (!ParseMultipartForm(request.Header("Content-Type"), request.body, parts)) {
        status = 400;
        return;
      }
      for (const auto& part : parts) {
        for (const auto& line : part.header_lines) recorder_.Record("PARTHEADER", line);
        recorder_.Record("FIELD", request.target + " " + part.name + "=" + part.value);
      }
      body = "OK";
    } else if (request.method == "GET" &&
               ReadServedFile(options_.files_dir, request.target, body)) {
      status = 200;
    } else {
      status = 404;
    }
  }

  // Re-reads the control file when its content changed; acknowledges each applied setting with
  // a CONTROL record only after it took effect, so a test can wait for it.
  void ReloadControl() {
    std::string content;
    if (options_.control_path.empty() || !ReadWholeFile(options_.control_path, content) ||
        content == control_content_) {
      return;
    }
    control_content_ = content;
    std::vector<std::string> applied;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      if (line.rfind("seq=", 0) == 0 || switches_.Apply(line)) {
        applied.push_back(line);
      } else {
        recorder_.Write("REJECTED " + line);
      }
    }
    SyncLineListener();
    for (const auto& a : applied) recorder_.Write("CONTROL " + a);
  }

  // "refuse" closes the line port's listener so connects are refused; leaving it listens again
  // on the same port.
  void SyncLineListener() {
    if (switches_.line == "refuse" && line_listener_ >= 0) {
      ::close(line_listener_);
      line_listener_ = -1;
    } else if (switches_.line != "refuse" && line_listener_ < 0) {
      line_listener_ = Listen(line_port_);
      if (line_listener_ < 0) std::fprintf(stderr, "monitor-standin: cannot listen again\n");
    }
  }

  ServerOptions options_;
  Switches& switches_;
  Recorder& recorder_;
  int line_listener_ = -1;
  int http_listener_ = -1;
  int line_port_ = 0;
  std::list<Connection> connections_;
  std::string control_content_;
};

}  // namespace

bool Switches::Apply(const std::string& setting) {
  const size_t eq = setting.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = setting.substr(0, eq);
  const std::string value = UnescapeRecordText(setting.substr(eq + 1));
  if (key == "line" && (value == "answer" || value == "silent" || value == "close" ||
                        value == "refuse" || value == "reset" || value == "reset-silent")) {
    line = value;
  } else if (key == "http" && (value == "answer" || value == "500" || value == "stall" ||
                               value == "truncate" || value == "drip")) {
    http = value;
  } else if (key == "http-scope" && (value == "all" || value == "reports" || value == "files")) {
    http_scope = value;
  } else if (key == "big-path") {
    big_path = value;
  } else if (key == "big-bytes" && !value.empty() && value.size() <= 12 &&
             value.find_first_not_of("0123456789") == std::string::npos) {
    big_bytes = std::stoull(value);
  } else if (key == "drip-ms" && !value.empty() && value.size() <= 6 &&
             value.find_first_not_of("0123456789") == std::string::npos) {
    drip_ms = std::stoi(value);
  } else if (key == "probe-reply") {
    probe_reply = value;
  } else if (key == "probe-body") {
    probe_body = value;
  } else {
    return false;
  }
  return true;
}

int RunServer(ServerOptions options, int stop_fd) {
  Recorder recorder(options.record_path, options.echo);
  if (!recorder.ok()) {
    std::fprintf(stderr, "monitor-standin: cannot open %s\n", options.record_path.c_str());
    return 1;
  }
  Server server(std::move(options), recorder);
  return server.Run(stop_fd);
}

}  // namespace ardenkeep::standin

#include "testing/sqlserver-standin/standin_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "testing/sqlserver-standin/database_file.h"

namespace ardenkeep::standin {

namespace fs = std::filesystem;

// Ends with a newline, so a section appended to it starts on a line of its own.
const char* const kStandinDefaultConfig =
    "[server]\n"
    "login = sa\n"
    "password = standin\n"
    "product_version = 15.0.2000.5\n"
    "engine_edition = 3\n"
    "[database StockHollow]\n"
    "tables = T0101\n"
    "customer_code = TESTCUST\n";

StandinProcess::StandinProcess(const std::string& config_text, StandinPorts ports)
    : browser_port_(ports.browser) {
  // mkdtemp replaces the trailing XXXXXX in place, so after success tmpl holds the path of the
  // folder it created.
  char tmpl[] = "/tmp/sqlserver-standin-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a temporary folder");
  folder_ = tmpl;
  data_dir_ = folder_ + "/data";
  trace_path_ = folder_ + "/trace.log";
  // With empty text no file is written and Launch passes no --config, so the binary uses its
  // built-in configuration.
  if (!config_text.empty()) {
    config_path_ = folder_ + "/standin.ini";
    std::ofstream(config_path_) << config_text;
  }
  // Receives whatever the binary printed before giving up, so the exception below can carry it.
  std::string output;
  if (!Launch(ports.tcp, &output)) {
    if (stdout_fd_ >= 0) close(stdout_fd_);
    std::error_code ec;
    // The destructor does not run when a constructor throws, so the folder is removed here, unless
    // the keep variable asks to leave it for inspection.
    if (!std::getenv("ARDENKEEP_KEEP_STANDIN")) fs::remove_all(folder_, ec);
    throw std::runtime_error("sqlserver-standin did not start (see its message above): " + output);
  }
}

bool StandinProcess::Start() {
  // Already running: nothing is launched, and the port stays as it is.
  if (pid_ > 0) return true;
  return Launch(port_, nullptr);
}

bool StandinProcess::Launch(int port, std::string* output) {
  std::vector<std::string> args = {SQLSERVER_STANDIN_BINARY,
                                   "--port",
                                   std::to_string(port),
                                   "--data",
                                   data_dir_,
                                   "--trace",
                                   trace_path_};
  if (!config_path_.empty()) {
    args.push_back("--config");
    args.push_back(config_path_);
  }
  if (browser_port_ > 0) {
    args.push_back("--browser-port");
    args.push_back(std::to_string(browser_port_));
  }
  // A descriptor left from an earlier launch is closed before a new pipe replaces it.
  if (stdout_fd_ >= 0) close(stdout_fd_);
  stdout_fd_ = -1;
  int out[2];
  if (pipe(out) != 0) return false;
  // In the child, the write end becomes stdout, and both pipe ends are closed before exec. If exec
  // fails, perror reports on the inherited stderr and _exit(127) ends the child without running
  // the parent's destructors.
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::perror("exec sqlserver-standin");
    _exit(127);
  }
  // The parent closes its copy of the write end; otherwise read would never see end-of-file when
  // the child dies. The read end stays open after start-up, so later writes by the child to its
  // stdout do not hit a closed pipe.
  close(out[1]);
  stdout_fd_ = out[0];
  std::string line;
  // One 15 s budget covers every read. Each poll waits only the milliseconds still left, and a
  // timeout, a poll error or end-of-file stops the loop with whatever text has arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd pfd{stdout_fd_, POLLIN, 0};
    if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
    char buf[256];
    const ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  if (output) *output = line;
  const size_t colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
    // Kills and reaps a child that printed something else or nothing, so pid_ is back at -1 when
    // false is returned.
    Stop();
    return false;
  }
  port_ = std::atoi(line.c_str() + colon + 1);
  return true;
}

StandinProcess::~StandinProcess() {
  Stop();
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (std::getenv("ARDENKEEP_KEEP_STANDIN")) {
    std::fprintf(stderr, "sqlserver-standin folder kept: %s\n", folder_.c_str());
  } else if (!folder_.empty()) {
    std::error_code ec;
    // Owner permissions are added to the folder and to every directory below it first, so
    // remove_all can enter and delete directories that a test made read-only. The error_code
    // overloads keep the destructor from throwing.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(folder_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder_, ec);
  }
}

bool StandinProcess::Stop() {
  // No child: false, the same answer as an unclean exit.
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Polls every 10 ms without blocking, so a child that ignores SIGTERM can be killed once the
    // 10 s deadline passes. The blocking waitpid after SIGKILL reaps it, so no zombie is left.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // True only for a normal exit with status 0; death by a signal counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> StandinProcess::trace_lines() const {
  std::vector<std::string> lines;
  // A trace file that does not exist yet gives an empty list.
  std::ifstream in(trace_path_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string StandinProcess::connection_string(const std::string& database, const std::string& user,
                                              const std::string& password) const {
  return StandinConnectionString(port_, database, user, password);
}

HarnessResult StandinProcess::Query(const std::string& database, const std::string& sql,
                                    const std::string& user, const std::string& password) const {
  HarnessOdbcClient c;
  HarnessResult r;
  // A failed connect returns a result that carries only the connect diagnostics; no SQL is sent.
  if (!c.Connect(connection_string(database, user, password), &r.diags)) return r;
  return c.Execute(sql);
}

std::optional<std::string> StandinProcess::QueryScalar(const std::string& database,
                                                       const std::string& sql) const {
  const HarnessResult r = Query(database, sql);
  // Any error gives nullopt, the same as an empty result, so a caller cannot tell them apart here.
  if (!r.ok) return std::nullopt;
  return r.Scalar();
}

std::string StandinProcess::database_file(const std::string& database) const {
  // Names compare case-insensitively: find the file whatever the case written.
  const std::string wanted = DatabaseFileName(database);
  // A missing data directory sets ec and the loop sees no entries, so the code falls back to the
  // exact-case path below.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_dir_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == wanted.size()) {
      bool same = true;
      for (size_t k = 0; k < name.size(); ++k)
        same = same && std::tolower(static_cast<unsigned char>(name[k])) ==
                           std::tolower(static_cast<unsigned char>(wanted[k]));
      if (same) return entry.path().string();
    }
  }
  // No file matched, for example before the database was created: the name DatabaseFileName gives,
  // inside data_dir_.
  return data_dir_ + "/" + wanted;
}

std::optional<std::string> StandinProcess::SqliteScalar(const std::string& database,
                                                        const std::string& sql) const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database_file(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // sqlite3_close is called even when open fails, because SQLite can hand back a handle that
    // still needs freeing.
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, 5000);
  std::optional<std::string> out;
  sqlite3_stmt* st = nullptr;
  // Only column 0 of the first row is read. A prepare error, no row or a NULL value leaves out
  // empty.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  // finalize and close run on every path; finalize accepts a null statement left by a failed
  // prepare.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

bool LoopbackPortFree(int port, bool udp) {
  const int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The stand-in binds with SO_REUSEADDR, so the probe does too: a port left in TIME_WAIT by an
  // earlier test counts as free.
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A successful bind is the whole test, and the socket is closed at once, so another process may
  // take the port before the caller uses it.
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return free;
}

std::vector<BackupSet> ReadBackupFile(const std::string& path) {
  std::vector<BackupSet> sets;
  // Fills the vector through ReadBackupSets and returns it as is.
  ReadBackupSets(path, sets);
  return sets;
}

}  // namespace ardenkeep::standin

#include "platform/linux/systemd_unit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/linux/linux_service_host.h"

extern char** environ;

namespace ardenkeep {
namespace {

std::string UnitPath(const UnitInstall& install) {
  return install.unit_dir + "/" + kServiceName + ".service";
}

// An ExecStart word: quoted, with the characters systemd treats specially escaped.
std::string Quote(const std::string& word) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // "%%" is a literal percent sign in unit files
    out += c;
  }
  return out + "\"";
}

// Runs systemctl with the given arguments (no shell involved); true on exit status 0.
bool Systemctl(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> words = {"systemctl"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = std::string("cannot run systemctl: ") + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = "systemctl " + args.front() + " failed";
  return false;
}

}  // namespace

std::string UnitFileText(const UnitInstall& install) {
  return std::string("[Unit]\n") + "Description=" + kServiceDescription + "\n" +
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         Quote(install.executable) + " run --home " + Quote(install.home) + "\n" +
         "EnvironmentFile=-" + install.environment_file + "\n" +
         "UMask=0077\n"
         "Restart=on-failure\n"
         "RestartSec=30\n"
         "# Each step of the start gets this long; the service extends it before each one.\n"
         "TimeoutStartSec=" +
         std::to_string(LinuxServiceHost::kStartStepAllowance.count()) + "\n" +
         "# A stop waits for the running tick: a backup in progress is allowed to finish.\n"
         "TimeoutStopSec=4h\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

bool InstallUnit(const UnitInstall& install, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(install.unit_dir, ec);
  {
    std::ofstream out(UnitPath(install), std::ios::trunc);
    out << UnitFileText(install);
    if (!out.flush()) {
      error = "cannot write " + UnitPath(install);
      return false;
    }
  }
  if (!install.run_systemctl) return true;
  return Systemctl({"daemon-reload"}, error) &&
         Systemctl({"enable", std::string(kServiceName) + ".service"}, error);
}

bool UninstallUnit(const UnitInstall& install, std::string& error) {
  const std::string path = UnitPath(install);
  if (!std::filesystem::exists(path)) return true;
  if (install.run_systemctl &&
      !Systemctl({"disable", std::string(kServiceName) + ".service"}, error))
    return false;
  std::error_code ec;
  if (!std::filesystem::remove(path, ec)) {
    error = "cannot remove " + path + ": " + ec.message();
    return false;
  }
  return !install.run_systemctl || Systemctl({"daemon-reload"}, error);
}

}  // namespace ardenkeep

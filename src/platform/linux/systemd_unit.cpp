#include "platform/linux/systemd_unit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
  });
}

// A path systemd can take as ExecStart's program: it refuses quotes, backslashes and control
// characters there, however they are escaped.
bool ExecutableFits(const std::string& path) {
  return !HasControlCharacter(path) && path.find_first_of("\"'\\") == std::string::npos;
}

// An ExecStart word, quoted. Inside quotes systemd unescapes C-style ("\\" and "\""); on every
// word it resolves specifiers ("%%" is a literal percent sign), and on the arguments, not the
// program, it substitutes variables ("$$" is a literal dollar sign). A control character cannot
// be carried at all: a line break would end the line and start a directive of its own.
std::string Quote(const std::string& word, bool program) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && !program) out += '$';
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

std::optional<std::string> ExecStartProgram(const std::string& path) {
  if (!ExecutableFits(path)) return std::nullopt;
  return Quote(path, true);
}

std::optional<std::string> UnitTextValue(const std::string& text) {
  if (HasControlCharacter(text)) return std::nullopt;
  std::string out;
  for (const char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

std::optional<std::string> UnitFileText(const UnitInstall& install) {
  const std::optional<std::string> program = ExecStartProgram(install.executable);
  if (!program || HasControlCharacter(install.home)) return std::nullopt;
  return std::string("[Unit]\n") + "Description=" + kServiceDescription + "\n" +
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         *program + " run --home " + Quote(install.home, false) + "\n" + "EnvironmentFile=-" +
         install.environment_file + "\n" +
         "UMask=0077\n"
         "# A core dump would hold the SQL Server password.\n"
         "LimitCORE=0\n"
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
  const std::optional<std::string> text = UnitFileText(install);
  if (!text) {
    error =
        "cannot install: systemd cannot run a program whose path or home folder holds a control "
        "character, or whose path holds a quote or a backslash; move it";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(install.unit_dir, ec);
  {
    std::ofstream out(UnitPath(install), std::ios::trunc);
    out << *text;
    if (!out.flush()) {
      error = "cannot write " + UnitPath(install);
      return false;
    }
  }
  if (!install.run_systemctl) return true;
  return Systemctl({"daemon-reload"}, error) &&
         Systemctl({"enable", std::string(kServiceName) + ".service"}, error);
}

bool UninstallUnit(const UnitInstall& install, bool& absent, std::string& error) {
  const std::string path = UnitPath(install);
  absent = !std::filesystem::exists(path);
  if (absent) return true;
  // --now stops it too, waiting as its stop allows (TimeoutStopSec): a service left running
  // without its unit would go on backing up with nothing to stop it by name.
  if (install.run_systemctl &&
      !Systemctl({"disable", "--now", std::string(kServiceName) + ".service"}, error))
    return false;
  std::error_code ec;
  if (!std::filesystem::remove(path, ec)) {
    error = "cannot remove " + path + ": " + ec.message();
    return false;
  }
  return !install.run_systemctl || Systemctl({"daemon-reload"}, error);
}

}  // namespace ardenkeep

#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ardenkeep {

enum class InstallAction { kInstall, kUninstall };

// "INSTALL", "/install", "-install" (any letter case), and the same for UNINSTALL.
std::optional<InstallAction> ParseInstallSwitch(const std::string& arg);

// What follows the switch on the command line.
struct InstallArguments {
  bool help = false;    // print the help and act on nothing
  bool silent = false;  // no confirmation (a failure is always told)
  std::string home;     // INSTALL only: the service's home folder; empty: the executable's
};

// SILENT (any letter case), --home DIR (or --home=DIR, INSTALL only) and a help request (--help,
// -h, /?) in any order; nullopt, with why in `error`, for anything else. A help request wins
// over everything else, so a help never acts.
std::optional<InstallArguments> ParseInstallArguments(InstallAction action,
                                                      const std::vector<std::string>& args,
                                                      std::string& error);

// The help of one switch, as `INSTALL --help` prints it.
std::string InstallHelp(InstallAction action);

// The summary of both switches, for `ardenkeep --help`.
std::string InstallSummary();

// Registers the service with the platform's service manager or removes it (on Linux a systemd
// unit, in $ARDENKEEP_UNIT_DIR when set, then without systemctl, else in the system's folder).
// `args` are the words after the switch. Exit status: 0 done (or help), 1 the manager refused,
// 2 the command line was wrong.
int RunInstallCommand(InstallAction action, const std::vector<std::string>& args, std::ostream& out,
                      std::ostream& err);

}  // namespace ardenkeep

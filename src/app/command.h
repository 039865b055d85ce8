// What a subcommand of the ardenkeep command line is made of, and what the commands share.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace ardenkeep {

// A subcommand: the parser it was added as, and what runs it once parsed, giving the exit
// status. Each command's Add...Command function adds it to the command line; main lists them.
struct Command {
  CLI::App* app;
  std::function<int()> run;
};

// The folder the service lives in, absolute and ending in a separator: every path the service
// sends SQL Server is made from it, and the server would take a relative one in its own folder.
// Empty, with why on stderr, when --home names no folder (`may_be_missing`: config set, which
// creates the settings file there).
std::string HomeFolder(const std::string& home_option, bool may_be_missing = false);

// ARDENKEEP_DEFAULT_PASSWORD, scrambled. Taken out of the environment on first use, so neither
// /proc/PID/environ nor a child process shows it afterwards.
std::string DefaultPassword();

}  // namespace ardenkeep

/*
 * Parses and carries out the INSTALL and UNINSTALL switches. ParseInstallSwitch recognizes the
 * switch word; RunInstallCommand then parses the words after it with ParseInstallArguments, prints
 * help when asked, turns a given home into an absolute folder that must exist, and hands the work
 * to Platform's InstallService or UninstallService. A wrong command line returns kExitUsage, a
 * refusal by the service manager returns 1, and success prints a confirmation unless SILENT was
 * given.
 */
#include "app/install_command.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include "app/exit_status.h"
#include "common/file_system.h"
#include "common/text.h"
#include "platform/platform.h"

namespace ardenkeep {
namespace {

const char* SwitchName(InstallAction action) {
  return action == InstallAction::kInstall ? "INSTALL" : "UNINSTALL";
}

bool IsHelpRequest(const std::string& arg) {
  // Besides --help, -h and /?, "-?" is also taken as a help request.
  return arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?";
}

// The service runs with its home as an absolute folder: the service manager starts it in a
// folder of its own choosing, against which a relative one would mean something else.
std::string AbsoluteFolder(const std::string& folder) {
  // The error_code overload keeps absolute() from throwing; a failure yields an empty string,
  // which RunInstallCommand reports as "is not a folder".
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  // An empty last part keeps one separator at the end, as every home folder has.
  return ec ? std::string() : (absolute / "").lexically_normal().string();
}

}  // namespace

std::optional<InstallAction> ParseInstallSwitch(const std::string& arg) {
  std::string word = arg;
  // Only one leading '/' or '-' is dropped, so "--install" leaves "-install", which matches
  // neither word.
  if (!word.empty() && (word[0] == '/' || word[0] == '-')) word.erase(0, 1);
  if (EqualsIgnoreAsciiCase(word, "INSTALL")) return InstallAction::kInstall;
  if (EqualsIgnoreAsciiCase(word, "UNINSTALL")) return InstallAction::kUninstall;
  return std::nullopt;
}

std::optional<InstallArguments> ParseInstallArguments(InstallAction action,
                                                      const std::vector<std::string>& args,
                                                      std::string& error) {
  InstallArguments parsed;
  // Help is searched for in a separate first pass, so "BOGUS -h" prints help instead of failing on
  // the unknown word.
  for (const std::string& arg : args) {
    if (IsHelpRequest(arg)) {
      parsed.help = true;
      return parsed;
    }
  }
  bool home_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (EqualsIgnoreAsciiCase(arg, "SILENT")) {
      parsed.silent = true;
      continue;
    }
    // "--home=" with nothing after it still counts as the option here and is refused below as an
    // empty folder.
    const bool home_option = arg == "--home" || arg.starts_with("--home=");
    if (!home_option) {
      error = "unknown argument \"" + arg + "\"";
      return std::nullopt;
    }
    // This check comes before the duplicate check, so any --home given to UNINSTALL is reported as
    // misplaced rather than as repeated.
    if (action == InstallAction::kUninstall) {
      error = "--home is for INSTALL only: UNINSTALL removes the service by its name";
      return std::nullopt;
    }
    if (home_given) {
      error = "--home is given twice";
      return std::nullopt;
    }
    home_given = true;
    if (arg == "--home") {
      if (i + 1 == args.size()) {
        error = "--home wants a folder";
        return std::nullopt;
      }
      // The next word is taken as the folder whatever it looks like, so "--home SILENT" sets home
      // to "SILENT" and leaves silent false.
      parsed.home = args[++i];
    } else {
      parsed.home = arg.substr(std::string("--home=").size());
    }
    if (parsed.home.empty()) {
      error = "--home wants a folder";
      return std::nullopt;
    }
  }
  return parsed;
}

std::string InstallHelp(InstallAction action) {
  if (action == InstallAction::kInstall) {
    return "Usage: ardenkeep INSTALL [SILENT] [--home DIR]\n"
           "Registers the service " +
           std::string(kServiceName) + " (\"" + kServiceDescription +
           "\") with the service manager, started at boot.\n"
           "  SILENT      no confirmation (a failure is always told)\n"
           "  --home DIR  the service's home folder, which must exist: Ardenkeep.ini,\n"
           "              Ardenkeep.Log and the built-in backup folder live there (default: the\n"
           "              executable's folder; on Windows always the executable's folder)\n"
           "  --help      this help; nothing is installed\n"
           "Also written /install and -install.\n";
  }
  return "Usage: ardenkeep UNINSTALL [SILENT]\n"
         "Stops the service " +
         std::string(kServiceName) +
         ", waiting as long as its stop takes (a backup in progress\n"
         "completes), removes it from the service manager and waits until the manager has let\n"
         "it go; says so when it was not installed. The home folder, its settings, log and\n"
         "backups stay.\n"
         "  SILENT  no confirmation (a failure is always told)\n"
         "  --help  this help; nothing is removed\n"
         "Also written /uninstall and -uninstall.\n";
}

std::string InstallSummary() {
  return "Service registration (also written /install, -install, /uninstall, -uninstall):\n"
         "  INSTALL [SILENT] [--home DIR]\n"
         "                              Register the service with the service manager\n"
         "  UNINSTALL [SILENT]          Stop the service and remove it\n"
         "  INSTALL --help, UNINSTALL --help\n"
         "                              What each does; acts on nothing\n";
}

int RunInstallCommand(InstallAction action, const std::vector<std::string>& args, std::ostream& out,
                      std::ostream& err) {
  std::string error;
  std::optional<InstallArguments> parsed = ParseInstallArguments(action, args, error);
  if (!parsed) {
    err << "ardenkeep: " << SwitchName(action) << ": " << error << "\n"
        << "Run \"ardenkeep " << SwitchName(action) << " --help\" for what it takes.\n";
    return kExitUsage;
  }
  if (parsed->help) {
    out << InstallHelp(action);
    return 0;
  }
  const Platform platform;
  std::string home;
  // An empty home leaves the choice of folder to InstallService; UNINSTALL never gets here with
  // one, since parsing refuses --home for it.
  if (!parsed->home.empty()) {
    home = AbsoluteFolder(parsed->home);
    // The existence check uses the absolute path, while the message below shows the folder as it
    // was typed.
    if (home.empty() || !platform.MakeFileSystem()->DirectoryExists(home)) {
      err << "ardenkeep: INSTALL: --home " << parsed->home << " is not a folder\n";
      return kExitUsage;
    }
  }
  const ServiceRegistration result = action == InstallAction::kInstall
                                         ? platform.InstallService(home)
                                         : platform.UninstallService();
  // SILENT suppresses the confirmation only; a failure is always told.
  if (!result.ok) {
    err << "ardenkeep: " << result.error << "\n";
    return 1;
  }
  if (parsed->silent) return 0;
  // absent is reported for an UNINSTALL of a service that was not installed; it still exits 0.
  if (result.absent) {
    out << "Service " << kServiceName << " is not installed; nothing to remove\n";
  } else {
    out << "Service " << kServiceName
        << (action == InstallAction::kInstall ? " installed" : " removed") << " (" << result.where
        << ")\n";
  }
  return 0;
}

}  // namespace ardenkeep

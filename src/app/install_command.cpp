#include "app/install_command.h"

#include <ostream>

#include "common/text.h"
#include "platform/platform.h"

namespace ardenkeep {

std::optional<InstallAction> ParseInstallSwitch(const std::string& arg) {
  std::string word = arg;
  if (!word.empty() && (word[0] == '/' || word[0] == '-')) word.erase(0, 1);
  if (EqualsIgnoreAsciiCase(word, "INSTALL")) return InstallAction::kInstall;
  if (EqualsIgnoreAsciiCase(word, "UNINSTALL")) return InstallAction::kUninstall;
  return std::nullopt;
}

int RunInstallCommand(InstallAction action, bool silent, std::ostream& out, std::ostream& err) {
  const Platform platform;
  const ServiceRegistration result =
      action == InstallAction::kInstall ? platform.InstallService() : platform.UninstallService();
  // SILENT suppresses the confirmation only; a failure is always told.
  if (!result.ok) {
    err << "ardenkeep: " << result.error << "\n";
    return 1;
  }
  if (!silent) {
    out << "Service " << kServiceName
        << (action == InstallAction::kInstall ? " installed" : " removed") << " (" << result.where
        << ")\n";
  }
  return 0;
}

}  // namespace ardenkeep

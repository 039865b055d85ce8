#include "app/install_command.h"

#include <cstdlib>
#include <ostream>

#include "common/text.h"
#include "platform/linux/host_info.h"
#include "platform/linux/systemd_unit.h"

namespace ardenkeep {

std::optional<InstallAction> ParseInstallSwitch(const std::string& arg) {
  std::string word = arg;
  if (!word.empty() && (word[0] == '/' || word[0] == '-')) word.erase(0, 1);
  if (EqualsIgnoreAsciiCase(word, "INSTALL")) return InstallAction::kInstall;
  if (EqualsIgnoreAsciiCase(word, "UNINSTALL")) return InstallAction::kUninstall;
  return std::nullopt;
}

int RunInstallCommand(InstallAction action, bool silent, std::ostream& out, std::ostream& err) {
  UnitInstall install;
  if (const char* dir = std::getenv("ARDENKEEP_UNIT_DIR"); dir != nullptr && *dir != '\0') {
    install.unit_dir = dir;
    install.run_systemctl = false;
  }
  install.executable = ExecutablePath();
  install.home = ExecutableFolder();
  std::string error;
  const bool ok = action == InstallAction::kInstall ? InstallUnit(install, error)
                                                    : UninstallUnit(install, error);
  // SILENT suppresses the confirmation only; a failure is always told.
  if (!ok) {
    err << "ardenkeep: " << error << "\n";
    return 1;
  }
  if (!silent) {
    out << "Service " << kServiceName
        << (action == InstallAction::kInstall ? " installed" : " removed") << " ("
        << install.unit_dir << ")\n";
  }
  return 0;
}

}  // namespace ardenkeep

#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace ardenkeep {

enum class InstallAction { kInstall, kUninstall };

// "INSTALL", "/install", "-install" (any letter case), and the same for UNINSTALL.
std::optional<InstallAction> ParseInstallSwitch(const std::string& arg);

// Registers the service with the platform's service manager or removes it (on Linux a systemd
// unit, in $ARDENKEEP_UNIT_DIR when set, then without systemctl, else in the system's folder).
int RunInstallCommand(InstallAction action, bool silent, std::ostream& out, std::ostream& err);

}  // namespace ardenkeep

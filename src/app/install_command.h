#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace ardenkeep {

enum class InstallAction { kInstall, kUninstall };

// "INSTALL", "/install", "-install" (any letter case), and the same for UNINSTALL.
std::optional<InstallAction> ParseInstallSwitch(const std::string& arg);

// Writes or removes the systemd unit of the service. The unit folder is
// $ARDENKEEP_UNIT_DIR when set (then systemctl is left alone), else the system's.
int RunInstallCommand(InstallAction action, bool silent, std::ostream& out, std::ostream& err);

}  // namespace ardenkeep

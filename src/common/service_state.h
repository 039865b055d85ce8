#pragma once

#include <string>
#include <vector>

namespace ardenkeep {

// What the service has learned from SQL Server and the machine since its start; the settings
// are in Settings (common/settings_value.h).
struct ServiceState {
  std::string ServerYear;
  std::string CustomerCode;
  std::string ComputerName;
  std::string CompanionCommand;
  bool DatabaseInitDone = false;
  // Databases the log clearing put in the simple recovery model and could not bring back to the
  // full one. Kept from tick to tick: each tick first tries the switch back again, and counts
  // every database still left there as a failed job.
  std::vector<std::string> LeftInSimpleRecovery;
};

}  // namespace ardenkeep

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ardenkeep {

// The run-time state of the service object that the settings fill and the jobs read. Slot
// arrays are indexed from 0: BackupDB[0] is the slot the settings file calls BackupDB1.
struct ServiceState {
  static constexpr int kSlots = 6;

  std::array<std::string, kSlots> BackupDB;
  std::string ServerYear;
  std::string FullType;
  std::array<std::string, 3> FullDay;
  std::string FullTime;
  std::string IncType;
  std::array<std::string, kSlots> IncBDay;
  std::string IncBTime;
  int32_t TimerInt = 0;  // seconds; LoadDefaults sets the default
  std::array<bool, kSlots> KeyPartFlag{};
  std::string KeyWeek;
  std::string KeyTime;
  std::string BKPath;
  std::string DBPath;
  std::string Save;
  // The retention pass spares the newest full backup and the differentials after it, so a
  // database whose backups keep failing never loses its last restorable chain.
  bool KeepNewestFull = true;
  // Each backup the server took is read back with RESTORE VERIFYONLY, so a file that cannot be
  // restored is known the day it is written rather than the day it is needed.
  bool Verify = false;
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

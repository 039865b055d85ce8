#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ardenkeep {

// Where the monitoring server lives (section Ardenkeep); with no host configured nothing is
// resolved and nothing is sent.
struct MonitorSettings {
  std::string VendorHost;    // host name or address; for HTTP "host:port" is accepted too
  std::string FallbackHost;  // tried for the socket address only when VendorHost does not resolve
  int MonitorPort = 0;       // port of the line protocol (the settings read sets the default)
};

// CompanionMaxBytes when none is set: far above any companion release, far below what would
// strain the home folder's disk.
inline constexpr uint64_t kDefaultCompanionMaxBytes = 256ull << 20;

// Everything the settings file decides, as one read (settings/settings.h ReadSettings) leaves it:
// every entry checked and defaulted there, so the jobs take it as it is. The jobs hold it by
// const reference; only the service object that owns it writes it (its start's read). Slot
// arrays are indexed from 0: BackupDB[0] is the slot the settings file calls BackupDB1.
struct Settings {
  static constexpr int kSlots = 6;

  // Section DBServer.
  std::string DbHost;
  std::string DbUser;
  std::string DbPassword;
  std::array<std::string, kSlots> BackupDB;
  std::string DBPath;
  std::string OdbcDriver;   // DBServer/OdbcDriver
  std::string OdbcOptions;  // DBServer/OdbcOptions when usable (ReadOdbcOptions)

  // Section Ardenkeep.
  std::string BKPath;
  std::string FullType;
  std::array<std::string, 3> FullDay;
  std::string FullTime;
  std::string IncType;
  std::array<std::string, kSlots> IncBDay;
  std::string IncBTime;
  int32_t TimerInt = 0;                    // seconds
  std::array<bool, kSlots> KeyPartFlag{};  // the slot's name takes part in KeyPart runs
  std::string KeyWeek;
  std::string KeyTime;
  std::string Save;
  // The retention pass spares the newest full backup and the differentials after it, so a
  // database whose backups keep failing never loses its last restorable chain.
  bool KeepNewestFull = true;
  // Each backup the server took is read back with RESTORE VERIFYONLY, so a file that cannot be
  // restored is known the day it is written rather than the day it is needed.
  bool Verify = false;
  // The server checks each page's checksum as it writes a backup (and as it verifies one), and
  // stores a checksum of the whole backup, so damage on the way to the file is found at once.
  bool BackupChecksum = false;
  // Once a week the newest chain of every database is restored under a scratch name and checked
  // with DBCC CHECKDB, so a backup that cannot be brought back is known before it is needed.
  bool RestoreTest = false;
  std::string RestoreTestDay;   // a weekday name, as KeyWeek holds one
  std::string RestoreTestTime;  // "hh:mm", compared as the other times are
  // The folder of the scratch database's files: "restore-test" in the backup folder unless set.
  std::string RestoreTestPath;
  MonitorSettings Monitor;
  bool Companion = false;          // Ardenkeep/Companion is "1": the companion is supervised
  std::string CompanionPublicKey;  // Ardenkeep/CompanionPublicKey: base64 raw Ed25519 key
  // Ardenkeep/CompanionMaxBytes: the largest download taken; a larger one fails
  uint64_t CompanionMaxBytes = kDefaultCompanionMaxBytes;
};

}  // namespace ardenkeep

#pragma once

// The kinds of report and the result codes they carry, as the monitoring server knows them. The
// values are the server's: they go out exactly as written here.

namespace ardenkeep {

// Report kinds.
inline constexpr const char* kJobReport = "2";      // a backup or housekeeping outcome (tag "ER")
inline constexpr const char* kKeyPartReport = "4";  // a KeyPart outcome (tag "KX")
// The outcome of a command the server sent (item "NB"); the only kind that waits for a reply.
inline constexpr const char* kCommandReport = "5";

// Result codes of kind kJobReport.
inline constexpr const char* kFullBackupFailed = "002";
inline constexpr const char* kDifferentialBackupFailed = "003";
inline constexpr const char* kOldFilesNotDeleted = "006";  // some expired backup file remains
inline constexpr const char* kLowDiskSpace = "007";        // the backup volume is nearly full
inline constexpr const char* kNoDatabaseFolder = "008";    // DBPath is not set
inline constexpr const char* kFullBackupDone = "012";
inline constexpr const char* kDifferentialBackupDone = "013";

// Result codes of kind kKeyPartReport.
inline constexpr const char* kKeyPartFailed = "010";  // failed or broken off
inline constexpr const char* kKeyPartDone = "011";

}  // namespace ardenkeep

#pragma once

#include <string>

namespace ardenkeep {

// The values every subsystem shares for the life of the process. There is exactly one instance,
// created in main() and handed down by reference, so tests can build as many as they like.
struct ProcessValues {
  std::string ExeDir;          // folder of the executable (or --home), ends in a separator
  std::string ProgramVersion;  // "a.b.c.d"
  std::string DbHost;
  std::string DbUser;
  std::string DbPassword;
  std::string CurrentDatabase;  // always BackupDB1; holds the service's own tables
  std::string LogSinkMode;      // "1": file only; otherwise the database sink is tried first
  std::string LastFileLogLine;  // last text recorded by either event-log sink
  std::string TransportMode;    // T0246.C005: "1" socket, "2" HTTP, other: socket probe + HTTP
  std::string MonitorServerIp;
  bool MonitorReachable = false;
  bool CompressionSupported = false;
};

}  // namespace ardenkeep

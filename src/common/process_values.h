#pragma once

#include <string>

namespace ardenkeep {

// LogSinkMode: where the event log writes. Stored files and the documentation know the two as
// "1" (file only) and "2" (database first).
enum class LogSink {
  kFileOnly,       // "1": no usable database: the log file alone
  kDatabaseFirst,  // "2": the event table first; the log file when an insert fails
};

// TransportMode (T0246.C005): how reports reach the monitoring server. Any other value probes
// through the socket and sends over HTTP.
inline constexpr const char* kSocketTransport = "1";  // probe and send on the line protocol
inline constexpr const char* kHttpTransport = "2";    // probe and send over HTTP

// The run-time values every subsystem shares for the life of the process (the settings are in
// Settings, common/settings_value.h). The service assembly (or a command) owns the one instance
// and hands it down by reference, so tests can build as many as they like.
struct ProcessValues {
  std::string ExeDir;           // folder of the executable (or --home), ends in a separator
  std::string ProgramVersion;   // "a.b.c.d"
  std::string CurrentDatabase;  // always BackupDB1; holds the service's own tables
  LogSink LogSinkMode = LogSink::kDatabaseFirst;
  std::string LastFileLogLine;  // last text recorded by either event-log sink
  std::string TransportMode;    // kSocketTransport, kHttpTransport or other (see above)
  std::string MonitorServerIp;
  bool MonitorReachable = false;
  bool CompressionSupported = false;
};

}  // namespace ardenkeep

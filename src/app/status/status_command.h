#pragma once

#include <iosfwd>
#include <string>

#include "app/status/status_report.h"
#include "common/clock.h"
#include "common/file_system.h"

namespace ardenkeep {

// `ardenkeep status [--json]`: the report of status_report.h for the home folder `home` at
// `now`, as text or as one JSON document (README.md documents its shape). Reads files only.
// Returns the report's exit status; a settings file that cannot be read is one line on `err`
// and kStatusUnreadable.
int StatusCommand(FileSystem& fs, const std::string& home, const std::string& default_password,
                  const LocalTime& now, bool json, std::ostream& out, std::ostream& err);

// The two renderings.
void WriteStatusText(const StatusReport& report, std::ostream& out);
void WriteStatusJson(const StatusReport& report, std::ostream& out);

}  // namespace ardenkeep

// `ardenkeep restore`: brings a database back from the service's backups (or one backup file)
// as it was at a moment, under its own name or a new one.
#pragma once

#include <iosfwd>
#include <string>

#include "common/file_system.h"
#include "common/settings_value.h"
#include "db/sql_browser.h"
#include "db/sql_connection.h"

namespace ardenkeep {

struct RestoreRequest {
  std::string database;   // whose chain is restored; empty when from_file is given
  std::string from_file;  // one full backup file (absolute), instead of a chain
  std::string at;         // "yyyy-mm-dd hh:mm": the moment the chain brings back
  std::string as;         // the name restored as; empty: the backup's own database
  std::string move_to;    // the folder every file goes to; empty: where the backup had them
  bool replace = false;   // restore over an existing database
  bool print = false;     // only show the chain and the statements
};

// The ports the command works through.
struct RestorePorts {
  FileSystem& fs;
  SqlConnection& connection;
  SqlBrowser* browser = nullptr;  // finds the port of a "host\instance" server
};

// Holds the home folder's backup work lock throughout (refused while the service backs up or
// deletes old backups, or another restore or backup command runs), connects with the settings'
// login to master, chooses the chain (restore_chain_choice.h) and prints it, then either prints
// the statements (`print`: nothing but headers and file lists is read) or checks the target
// (an existing database only with `replace`; the service's own database, BackupDB1, never
// with `replace`: it is restored beside, under another name with --as; no file of another
// database)
// and sends the statements, each of the server's messages a line on `out` as it arrives.
// Every error is one line on `err`. Returns 0 when restored (or printed), kExitNotRestored
// when nothing was sent (refused, no chain, no connect), kExitRestoreFailed when a RESTORE
// statement failed.
int RestoreCommand(const RestoreRequest& request, const Settings& settings, const std::string& home,
                   RestorePorts ports, std::ostream& out, std::ostream& err);

}  // namespace ardenkeep

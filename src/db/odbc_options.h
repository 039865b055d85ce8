#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ardenkeep {

// Extra keywords of the ODBC connection string, as setting OdbcOptions gives them:
// "Encrypt=yes;TrustServerCertificate=yes" lets a driver that encrypts and checks certificates
// by default reach a server with a self-signed certificate.
using OdbcOptions = std::vector<std::pair<std::string, std::string>>;

struct OdbcOptionsReading {
  OdbcOptions options;  // in the order given
  std::string problem;  // empty when the text is usable; else why not, with the form that works
};

// Reads "key=value;key=value" (a trailing ";" and blanks around a key are allowed). Refused:
// a part without "=" or with an empty key or value, a key given twice, a brace or control
// character, and the keys the service sets itself or that would take the connection elsewhere
// (DRIVER, DSN, FILEDSN, SAVEFILE, SERVER, SERVERNAME, ADDRESS, ADDR, PORT, DATABASE, UID, PWD,
// TDS_Version, ClientCharset), any letter case.
OdbcOptionsReading ReadOdbcOptions(const std::string& text);

}  // namespace ardenkeep

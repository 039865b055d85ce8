#pragma once

#include <string>

namespace ardenkeep {

// Where the companion lives and where it comes from. The app layer picks the platform's set.
struct CompanionNames {
  std::string service_name;
  std::string display_name;
  std::string executable;           // file name in the program's folder
  std::string executable_download;  // path on VendorHost
  std::string driver_library;       // file name in the same folder; empty: the platform needs none
  std::string driver_download;      // path on VendorHost
};

// Windows: the companion's executable and the database driver library it loads.
inline const CompanionNames kWindowsCompanionNames{"OrlinMain",     "Tarvick Orlin",
                                                   "Trv_Orlin.exe", "/Ardenkeep/Trv_Orlin.exe",
                                                   "dbexpmss.dll",  "/Common/dbexpmss.dll"};

// Linux: the executable without a suffix; the driver library is a Windows artefact.
inline const CompanionNames kLinuxCompanionNames{
    "OrlinMain", "Tarvick Orlin", "Trv_Orlin", "/Ardenkeep/Trv_Orlin", "", ""};

}  // namespace ardenkeep

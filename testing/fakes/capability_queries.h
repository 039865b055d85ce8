#pragma once

#include <string>
#include <vector>

namespace ardenkeep::fakes {

// The three capability queries ComSql runs after every real open, in this order.
inline const std::string kMajorVersionQuery =
    "select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 4) AS INT) ";
inline const std::string kMinorVersionQuery =
    "select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 3) AS INT) ";
inline const std::string kEditionQuery = "select CAST(SERVERPROPERTY('EngineEdition') AS INT) ";
inline const std::vector<std::string> kCapabilityQueries = {kMajorVersionQuery, kMinorVersionQuery,
                                                            kEditionQuery};

}  // namespace ardenkeep::fakes

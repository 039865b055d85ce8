#pragma once

// The damage_restored fault: a restored database whose pages storage spoiled, so that DBCC
// CHECKDB has something to find while the restore itself succeeded.

#include <string>
#include <string_view>

namespace ardenkeep::standin {

// Whether a database name matches a fault's pattern: `*` any run of characters, `?` one,
// letters compared ignoring ASCII case, as names are. An empty pattern matches nothing.
bool NameMatches(std::string_view pattern, std::string_view name);

// Spoils the root page of every table and index of the database's own (not the stand-in's
// catalog) that holds rows: its cell pointers point past the page. Queries on those tables
// fail as on a damaged database; the stand-in's catalog stays readable. False when the file
// cannot be read or written.
bool DamageTablePages(const std::string& path);

}  // namespace ardenkeep::standin

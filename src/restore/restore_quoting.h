// Names and paths put into RESTORE statements, refused when they cannot be quoted safely.
#pragma once

#include <string>

namespace ardenkeep {

// A Unicode string literal: N'text' with every quote doubled. Raises ArdenkeepError naming
// `what` (never echoing the text into SQL) for a text that cannot be quoted safely: empty, or
// holding a control character (a line break or NUL no server path or name has, and which could
// end up outside the quotes in a log or a script pasted from the output).
std::string UnicodeLiteral(const std::string& text, const std::string& what);
// A bracketed database name with every "]" doubled. Raises ArdenkeepError for a name the server
// would refuse or could misread: empty, longer than 128 characters, or holding a control
// character.
std::string QuotedDatabaseName(const std::string& name);

}  // namespace ardenkeep

#pragma once

// Parses a whole batch before anything of it runs, as SQL Server compiles a batch: a syntax
// error anywhere (102, 170 on 2000, or 156 near a keyword) means no statement of the batch
// executes.

#include <string>
#include <vector>

#include "sql_ast.h"

namespace ardenkeep::standin {

struct ParseOptions {
  // BACKUP's TRUNCATE_ONLY exists before 10, COMPRESSION from 10 on; before 9 (2000) there are
  // no max types and a syntax error is 170.
  int major_version = 15;
  bool first_batch_exec_shorthand = true;  // a batch may start with a bare procedure name
};

// Throws SqlError on a syntax error.
std::vector<Statement> ParseBatch(const std::string& sql, const ParseOptions& options);

}  // namespace ardenkeep::standin

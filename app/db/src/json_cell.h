#pragma once
// The one `json` cell that every record read selects, taken from the current row only when
// SQLite holds it as UTF-8 text: SQLite would otherwise convert a BLOB, a NULL or a number
// into some text without a word.
#include <string>

#include <SQLiteCpp/Statement.h>

#include "quenra/result.h"

namespace quenra::db_detail {

// Column 0 of the row the statement stands on, or why it is not readable text.
Result<std::string> json_cell_text(const SQLite::Statement& row);

// The line for a listed row that is left out: "db: skipping malformed row: " + why.
// A failed write (no standard error) is ignored.
void report_skipped_row(const std::string& why);

}  // namespace quenra::db_detail

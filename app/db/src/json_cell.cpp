#include "json_cell.h"

#include <cstdio>

#include <sqlite3.h>

#include <SQLiteCpp/Column.h>

#include "quenra/json/utf8.h"

namespace quenra::db_detail {

Result<std::string> json_cell_text(const SQLite::Statement& row) {
  const SQLite::Column cell = row.getColumn(0);
  switch (cell.getType()) {
    case SQLITE_TEXT: break;
    case SQLITE_BLOB: return Err{std::string("json cell holds a BLOB, not text")};
    case SQLITE_NULL: return Err{std::string("json cell is NULL, not text")};
    case SQLITE_INTEGER: return Err{std::string("json cell holds an integer, not text")};
    default: return Err{std::string("json cell holds a real number, not text")};
  }
  std::string text = cell.getString();  // by byte count, so an inner NUL stays visible
  if (!json::is_valid_utf8(text)) return Err{std::string("json cell is not valid UTF-8 text")};
  return text;
}

void report_skipped_row(const std::string& why) {
  const std::string line = "db: skipping malformed row: " + why + "\n";
  // One write per line, so lines of separate rows never interleave.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace quenra::db_detail

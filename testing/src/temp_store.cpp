/*
 * Opens the test store as a SQLite file inside a TempDir, throwing on failure, and counts a
 * table's rows.
 */
#include "quenra/testing/temp_store.h"

#include <stdexcept>

#include <SQLiteCpp/Statement.h>

#include "quenra/db/database.h"

namespace quenra::testing {

SQLite::Database open_store(const TempDir& dir) {
  auto db = open_database(dir.file("quenra.sqlite"));
  if (!db) throw std::runtime_error("cannot open the store: " + db.error());
  return std::move(db).value();
}

std::int64_t row_count(SQLite::Database& db, const std::string& table) {
  SQLite::Statement q(db, "SELECT COUNT(*) FROM " + table);
  // COUNT(*) always yields exactly one row, so one step is enough.
  q.executeStep();
  return q.getColumn(0).getInt64();
}

}  // namespace quenra::testing

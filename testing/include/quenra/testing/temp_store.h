#pragma once
// The store's database file, opened with its schema, in a test's temporary directory, and what a
// test reads of it directly.
#include <cstdint>
#include <string>

#include <SQLiteCpp/Database.h>

#include "quenra/testing/temp_dir.h"

namespace quenra::testing {

// Opens (making it when new) dir/quenra.sqlite as the program does; throws
// std::runtime_error with the store's message when it cannot.
SQLite::Database open_store(const TempDir& dir);

// The rows of `table` (one of the schema's own names) as `db` sees them.
std::int64_t row_count(SQLite::Database& db, const std::string& table);

}  // namespace quenra::testing

#pragma once
// The store's database file, opened with its schema, in a test's temporary directory.
#include <SQLiteCpp/Database.h>

#include "quenra/testing/temp_dir.h"

namespace quenra::testing {

// Opens (making it when new) dir/quenra.sqlite as the program does; throws
// std::runtime_error with the store's message when it cannot.
SQLite::Database open_store(const TempDir& dir);

}  // namespace quenra::testing

#pragma once
// What the store's statements share: SQLite's exceptions turned into the store's error result
// at its boundary, and the row count of a table.
#include <cstdint>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "quenra/result.h"

namespace quenra::db_detail {

// Runs `body` (which answers a Result); an SQLite exception becomes its error, SQLite's message.
// Statements and transactions opened in `body` are released (a transaction rolled back) first.
template <class Body>
auto sqlite_guarded(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const SQLite::Exception& e) {
    return Err{std::string(e.what())};
  }
}

// The count that a fixed "SELECT COUNT(*) FROM <table>" statement answers; throws on failure.
inline std::int64_t count_rows(SQLite::Database& db, const char* count_statement) {
  SQLite::Statement count(db, count_statement);
  count.executeStep();
  return count.getColumn(0).getInt64();
}

}  // namespace quenra::db_detail

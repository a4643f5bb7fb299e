#pragma once
// What the store's statements share: the store's boundary, which keeps the connection usable and
// turns SQLite's exceptions into the store's error result, and the row count of a table.
#include <cstdint>
#include <new>
#include <string>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "quenra/result.h"

namespace quenra::db_detail {

// Whether an SQLite result code, extended codes included, tells that SQLite could not get memory.
// The one place where the store tells SQLite's want of memory from its other failures.
inline bool sqlite_out_of_memory(int result_code) {
  return (result_code & 0xff) == SQLITE_NOMEM || result_code == SQLITE_IOERR_NOMEM;
}

// Readies the connection for a routine: a transaction left open on it, as by a ROLLBACK that
// SQLite found no memory for, is rolled back, unless it is the one its caller holds
// (CallTransaction). Throws std::bad_alloc while the leftover cannot be rolled back: memory is
// still short, and the next routine tries again.
void leave_leftover_transaction(SQLite::Database& db);

// The store's one boundary, around each routine's statements: the connection is readied, then
// `body` (which answers a Result) runs, and an SQLite exception becomes its error, SQLite's
// message. SQLite's want of memory is no error of the routine's: it goes on as std::bad_alloc,
// as a failed allocation of the routine's own does, so a caller answers a shortage one way
// whichever heap ran out (the commands refuse the call). Statements and transactions opened in
// `body` are released (a transaction rolled back) first.
template <class Body>
auto sqlite_guarded(SQLite::Database& db, Body&& body) -> decltype(body()) {
  try {
    leave_leftover_transaction(db);
    return body();
  } catch (const SQLite::Exception& e) {
    if (sqlite_out_of_memory(e.getErrorCode())) throw std::bad_alloc();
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

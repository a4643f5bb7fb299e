#pragma once
// Ending a transaction left open on the connection. A store routine's transaction is rolled back
// when the routine fails, but that ROLLBACK can itself fail when SQLite finds no memory for it;
// the connection then stays inside the transaction, and every later BEGIN fails as nested until
// it is rolled back.
#include <SQLiteCpp/Database.h>

namespace quenra {

// Rolls back the transaction left open on the connection, if one is (sqlite3_get_autocommit
// tells); answers whether none is left open now. The transaction of a call under way on this
// thread (call_transaction.h) is no leftover: it stays. Throws nothing and takes nothing from
// the C++ heap, so it can run when memory is what failed.
bool roll_back_open_transaction(SQLite::Database& db) noexcept;

}  // namespace quenra

#include "quenra/db/transaction.h"

#include <sqlite3.h>

#include "write_transaction.h"

namespace quenra {

bool roll_back_open_transaction(SQLite::Database& db) noexcept {
  sqlite3* handle = db.getHandle();
  // SQLite may have rolled the transaction back itself, when a statement in it failed for want
  // of memory or room: a ROLLBACK then would only fail.
  if (sqlite3_get_autocommit(handle) != 0) return true;
  // The result code alone tells the failure; no message is asked for.
  (void)sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
  return sqlite3_get_autocommit(handle) != 0;
}

namespace db_detail {

WriteTransaction::WriteTransaction(SQLite::Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

WriteTransaction::~WriteTransaction() {
  if (!committed_) (void)roll_back_open_transaction(db_);
}

void WriteTransaction::commit() {
  db_.exec("COMMIT");
  committed_ = true;
}

}  // namespace db_detail
}  // namespace quenra

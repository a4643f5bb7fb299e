#include "quenra/db/transaction.h"

#include <new>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include "sql.h"
#include "write_transaction.h"

namespace quenra {
namespace {

// The transactions held on this thread, the latest first.
thread_local HeldTransaction* t_held = nullptr;

bool in_transaction(const SQLite::Database& db) noexcept { return sqlite3_get_autocommit(db.getHandle()) == 0; }

// Rolls back the transaction open on the connection, if one is; answers whether none is open
// now. Throws nothing and takes nothing from the C++ heap, so it can run when memory is what
// failed.
bool roll_back_open_transaction(SQLite::Database& db) noexcept {
  // SQLite may have rolled the transaction back itself, when a statement in it failed for want
  // of memory or room: a ROLLBACK then would only fail.
  if (!in_transaction(db)) return true;
  // The result code alone tells the failure; no message is asked for.
  (void)sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return !in_transaction(db);
}

}  // namespace

HeldTransaction::HeldTransaction(SQLite::Database& db) : db_(db), outer_(t_held) {
  try {
    db_detail::leave_leftover_transaction(db_);
    db_.exec("BEGIN IMMEDIATE");
  } catch (const SQLite::Exception& e) {
    db_detail::throw_want_of_memory(e);
    throw;
  }
  t_held = this;
}

HeldTransaction::~HeldTransaction() {
  // No longer held, so a ROLLBACK that fails leaves a leftover for the next routine.
  t_held = outer_;
  if (!ended_) (void)roll_back_open_transaction(db_);
}

void HeldTransaction::commit() {
  if (spoiled_) throw SQLite::Exception("a store routine failed inside the transaction");
  try {
    db_.exec("COMMIT");
  } catch (const SQLite::Exception& e) {
    db_detail::throw_want_of_memory(e);
    throw;
  }
  ended_ = true;
}

HeldTransaction* HeldTransaction::on(const SQLite::Database& db) noexcept {
  for (HeldTransaction* held = t_held; held != nullptr; held = held->outer_) {
    if (held->db_.getHandle() == db.getHandle()) return held;
  }
  return nullptr;
}

namespace db_detail {

void leave_leftover_transaction(SQLite::Database& db) {
  if (HeldTransaction::on(db) != nullptr) return;
  if (!roll_back_open_transaction(db)) throw std::bad_alloc();
}

WriteTransaction::WriteTransaction(SQLite::Database& db) : db_(db), held_(HeldTransaction::on(db)) {
  if (held_ == nullptr) {
    db_.exec("BEGIN IMMEDIATE");
  } else if (!in_transaction(db_)) {
    held_->spoiled_ = true;
    throw SQLite::Exception("the transaction held across the routines was rolled back");
  }
}

WriteTransaction::~WriteTransaction() {
  if (committed_) return;
  if (held_ != nullptr) {
    held_->spoiled_ = true;
  } else {
    (void)roll_back_open_transaction(db_);
  }
}

void WriteTransaction::commit() {
  if (held_ == nullptr) db_.exec("COMMIT");
  committed_ = true;
}

}  // namespace db_detail
}  // namespace quenra

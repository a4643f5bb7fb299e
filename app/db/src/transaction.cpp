#include <new>
#include <utility>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include "quenra/db/call_transaction.h"
#include "sql.h"
#include "write_transaction.h"

namespace quenra {
namespace {

// The call's transaction open on this thread (a plain thread-local: reading it allocates nothing).
thread_local CallTransaction* t_open_call = nullptr;

bool in_transaction(sqlite3* handle) noexcept { return sqlite3_get_autocommit(handle) == 0; }

// Rolls back whatever transaction is open; answers whether none is open now. Throws nothing and
// takes nothing from the C++ heap, so it can run when memory is what failed.
bool roll_back(sqlite3* handle) noexcept {
  // SQLite may have rolled the transaction back itself, when a statement in it failed for want
  // of memory or room: a ROLLBACK then would only fail.
  if (!in_transaction(handle)) return true;
  // The result code alone tells the failure; no message is asked for.
  (void)sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
  return !in_transaction(handle);
}

}  // namespace

CallTransaction::CallTransaction(SQLite::Database& db) noexcept : db_(db), outer_(std::exchange(t_open_call, this)) {}

CallTransaction::~CallTransaction() {
  if (begun_) (void)roll_back(db_.getHandle());
  t_open_call = outer_;
}

bool CallTransaction::holds(const SQLite::Database& db) noexcept {
  return t_open_call != nullptr && t_open_call->begun_ && &t_open_call->db_ == &db;
}

Result<std::monostate> CallTransaction::commit() {
  if (!begun_) return std::monostate{};  // nothing was written
  // A writer's savepoint that could not be undone holds writes of a routine that failed.
  if (spoiled_) throw std::bad_alloc();
  return db_detail::sqlite_guarded(db_, [&]() -> Result<std::monostate> {
    // Also when SQLite rolled the transaction back itself: its COMMIT then fails, and says so.
    db_.exec("COMMIT");
    begun_ = false;
    return std::monostate{};
  });
}

namespace db_detail {

void leave_leftover_transaction(SQLite::Database& db) {
  if (CallTransaction::holds(db)) return;
  if (!roll_back(db.getHandle())) throw std::bad_alloc();
}

WriteTransaction::WriteTransaction(SQLite::Database& db)
    : db_(db), call_(t_open_call != nullptr && &t_open_call->db_ == &db ? t_open_call : nullptr) {
  if (call_ != nullptr && call_->begun_) {
    if (!in_transaction(db_.getHandle())) {
      throw SQLite::Exception("the call's transaction was rolled back after a statement in it failed");
    }
    db_.exec("SAVEPOINT write");
    savepoint_ = true;
    return;
  }
  db_.exec("BEGIN IMMEDIATE");
  if (call_ != nullptr) call_->begun_ = true;
}

WriteTransaction::~WriteTransaction() {
  if (committed_) return;
  sqlite3* handle = db_.getHandle();
  if (savepoint_) {
    // Only this routine's writes go; the call's earlier ones stay for its own end to decide.
    if (in_transaction(handle) &&
        sqlite3_exec(handle, "ROLLBACK TO write; RELEASE write", nullptr, nullptr, nullptr) != SQLITE_OK) {
      call_->spoiled_ = true;
    }
    return;
  }
  // The call's first writer: nothing of the call was written before it.
  if (roll_back(handle) && call_ != nullptr) call_->begun_ = false;
}

void WriteTransaction::commit() {
  if (savepoint_) {
    db_.exec("RELEASE write");
  } else if (call_ == nullptr) {
    db_.exec("COMMIT");
  }
  committed_ = true;
}

}  // namespace db_detail
}  // namespace quenra

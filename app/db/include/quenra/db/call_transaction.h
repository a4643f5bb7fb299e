#pragma once
// The one transaction of a command call's writes: whatever store routines the call runs, their
// writes are committed together, when the caller says so, after it has formed its whole answer.
// A call answered with an error or a refusal then leaves nothing written.
#include <variant>

#include <SQLiteCpp/Database.h>

#include "quenra/result.h"

namespace quenra {

namespace db_detail {
class WriteTransaction;
}

// While one lives, the writers' transactions on its connection (and on the thread that opened
// it) defer to it: the first writer begins the transaction as ever (BEGIN IMMEDIATE, so the
// wait for the write lock stays where it was), and its COMMIT waits for commit(); a later
// writer's writes become a savepoint of it, so a writer that fails still changes nothing. A
// call that writes nothing begins nothing. One at a time on a connection.
class CallTransaction {
 public:
  explicit CallTransaction(SQLite::Database& db) noexcept;
  // Rolls back what was not committed; throws nothing and takes nothing from the C++ heap.
  ~CallTransaction();
  CallTransaction(const CallTransaction&) = delete;
  CallTransaction& operator=(const CallTransaction&) = delete;

  // Commits the call's writes. A COMMIT that fails is the database's error, and the writes are
  // rolled back when this ends. Throws std::bad_alloc, committing nothing, when a writer that
  // failed inside it could not undo its writes for want of memory.
  Result<std::monostate> commit();

  // Whether the transaction open on `db` is the one a CallTransaction of this thread began:
  // then it is no leftover of an earlier call.
  static bool holds(const SQLite::Database& db) noexcept;

 private:
  friend class db_detail::WriteTransaction;

  SQLite::Database& db_;
  CallTransaction* outer_;  // the one open on this thread before, on another connection
  bool begun_ = false;      // a writer began the call's transaction, and it is not ended yet
  bool spoiled_ = false;    // a writer's failed writes could not be undone: only a rollback is left
};

}  // namespace quenra

#pragma once
// The one transaction of a store routine's writes.
#include <SQLiteCpp/Database.h>

namespace quenra {
class CallTransaction;
}

namespace quenra::db_detail {

// Begun IMMEDIATE (the write lock is taken, or waited for, before any work), committed by
// commit(), rolled back otherwise, so a routine that fails part way stores nothing.
// Inside a command call's transaction (call_transaction.h) the first one begins the call's
// transaction and leaves its COMMIT to the call; a later one is a savepoint in it.
// The store's own rather than SQLiteCpp's Transaction: that one meets a failed ROLLBACK by
// building an exception inside its destructor, which takes from the C++ heap just when memory
// is what failed, and then swallows it. This one rolls back with sqlite3_exec, which throws
// nothing and takes nothing from the C++ heap; a ROLLBACK that SQLite still cannot run leaves
// the transaction open, for the store's next routine to roll back (sqlite_guarded).
class WriteTransaction {
 public:
  // Throws SQLite's exception when BEGIN (or SAVEPOINT) fails, or when the call's transaction
  // is gone (SQLite rolled it back after a failed statement): the routine's writes would be
  // committed without the call's earlier ones.
  explicit WriteTransaction(SQLite::Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Throws SQLite's exception when COMMIT (or RELEASE) fails; the transaction is then rolled
  // back on its end.
  void commit();

 private:
  SQLite::Database& db_;
  CallTransaction* call_;  // the call's transaction this one defers to, if any
  bool savepoint_ = false;
  bool committed_ = false;
};

}  // namespace quenra::db_detail

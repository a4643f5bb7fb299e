#pragma once
// The one transaction of a store routine's writes.
#include <SQLiteCpp/Database.h>

#include "quenra/db/transaction.h"

namespace quenra::db_detail {

// Begun IMMEDIATE (the write lock is taken, or waited for, before any work), committed by
// commit(), rolled back otherwise, so a routine that fails part way stores nothing. Inside the
// caller's HeldTransaction it is a part of that one: a routine that fails spoils it.
// The store's own rather than SQLiteCpp's Transaction: that one meets a failed ROLLBACK by
// building an exception inside its destructor, which takes from the C++ heap just when memory
// is what failed, and then swallows it. This one rolls back with a plain ROLLBACK,
// which throws nothing and takes nothing from the C++ heap; a ROLLBACK that SQLite still cannot
// run leaves the transaction open, for the store's next routine to roll back.
class WriteTransaction {
 public:
  // Throws SQLite's exception when BEGIN fails, or when the caller's held transaction is gone
  // (SQLite rolled it back after a failed statement): the routine's writes would be its own.
  explicit WriteTransaction(SQLite::Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Throws SQLite's exception when COMMIT fails; the transaction is then rolled back on its end.
  void commit();

 private:
  SQLite::Database& db_;
  HeldTransaction* held_;
  bool committed_ = false;
};

}  // namespace quenra::db_detail

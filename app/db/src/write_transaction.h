#pragma once
// The one transaction of a store routine's writes.
#include <SQLiteCpp/Database.h>

namespace quenra::db_detail {

// Begun IMMEDIATE (the write lock is taken, or waited for, before any work), committed by
// commit(), rolled back otherwise, so a routine that fails part way stores nothing.
// The store's own rather than SQLiteCpp's Transaction: that one meets a failed ROLLBACK by
// building an exception inside its destructor, which takes from the C++ heap just when memory
// is what failed, and then swallows it. This one rolls back with roll_back_open_transaction,
// which throws nothing and takes nothing from the C++ heap; a ROLLBACK that SQLite still cannot
// run leaves the transaction open, and the next call of the commands rolls it back before it
// runs.
class WriteTransaction {
 public:
  // Throws SQLite's exception when BEGIN fails.
  explicit WriteTransaction(SQLite::Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Throws SQLite's exception when COMMIT fails; the transaction is then rolled back on its end.
  void commit();

 private:
  SQLite::Database& db_;
  bool committed_ = false;
};

}  // namespace quenra::db_detail

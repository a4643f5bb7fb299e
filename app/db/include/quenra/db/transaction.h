#pragma once
// The transactions on the store's connection. Each store routine writes in a transaction of its
// own, rolled back when it fails; that ROLLBACK can itself fail when SQLite finds no memory for
// it, and the connection then stays inside the transaction. The store rolls such a leftover back
// before its next routine runs. A caller that holds a transaction open across routines on
// purpose says so with a HeldTransaction, which the store never takes for a leftover.
#include <SQLiteCpp/Database.h>

namespace quenra {

namespace db_detail {
class WriteTransaction;
}

// A transaction held open across store routines by their caller, on the thread that runs them:
// begun IMMEDIATE (a leftover rolled back first), committed by commit(), rolled back otherwise.
// The routines run inside it, their writes part of it. A routine that fails inside it spoils
// it: it can only be rolled back then, so nothing of a failed routine is ever committed.
// The constructor and commit() throw SQLite's exception (a BEGIN whose busy wait was cut, say),
// its want of memory as the routines do.
class HeldTransaction {
 public:
  explicit HeldTransaction(SQLite::Database& db);
  ~HeldTransaction();
  HeldTransaction(const HeldTransaction&) = delete;
  HeldTransaction& operator=(const HeldTransaction&) = delete;

  // Throws, and rolls back, when a routine inside it failed or COMMIT fails.
  void commit();

  // The transaction held on this connection by a caller on this thread, or null.
  static HeldTransaction* on(const SQLite::Database& db) noexcept;

 private:
  friend class db_detail::WriteTransaction;

  SQLite::Database& db_;
  HeldTransaction* outer_;  // the one this thread held before, on this or another connection
  bool spoiled_ = false;
  bool ended_ = false;
};

}  // namespace quenra

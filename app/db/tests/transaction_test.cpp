// The store keeps its connection usable: a transaction left open on it (as by a ROLLBACK that
// SQLite found no memory for) is rolled back before the next routine, reader or writer, runs,
// while one that the caller holds open on purpose is left to the caller.
#include "quenra/db/transaction.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace quenra {
namespace {

using testing::StoreTest;
using testing::test_vehicle;

class Transactions : public StoreTest {
 protected:
  bool in_transaction() { return sqlite3_get_autocommit(db().getHandle()) == 0; }
  std::vector<std::string> stored_ids() {
    std::vector<std::string> ids;
    SQLite::Statement q(db(), "SELECT id FROM vehicles ORDER BY id");
    while (q.executeStep()) ids.push_back(q.getColumn(0).getString());
    return ids;
  }
  void store(const std::string& id) {
    const auto stored = store_vehicle(db(), test_vehicle(id));
    ASSERT_TRUE(stored.ok()) << stored.error();
  }
};

TEST_F(Transactions, ARoutineAfterALeftoverTransactionRollsItBackAndRuns) {
  struct Case {
    const char* routine;
    std::function<void(SQLite::Database&)> run;  // expects the routine's own answer
  };
  const std::vector<Case> cases = {
      {"store_vehicle",
       [](SQLite::Database& db) {
         const auto stored = store_vehicle(db, test_vehicle("veh-2"));
         EXPECT_TRUE(stored.ok()) << stored.error();
       }},
      {"list_vehicles",
       [](SQLite::Database& db) {
         const auto listed = list_vehicles(db);
         ASSERT_TRUE(listed.ok()) << listed.error();
         ASSERT_EQ(listed->size(), 1U);  // the leftover's delete is not seen
         EXPECT_EQ((*listed)[0].id, "veh-1");
       }},
      {"delete_vehicle",
       [](SQLite::Database& db) {
         const auto removed = delete_vehicle(db, "never-stored");
         EXPECT_TRUE(removed.ok()) << removed.error();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    db().exec("DELETE FROM vehicles");
    store("veh-1");
    // Left open, with a write in it, as by a routine whose ROLLBACK failed.
    db().exec("BEGIN IMMEDIATE");
    db().exec("DELETE FROM vehicles");
    c.run(db());
    EXPECT_FALSE(in_transaction());
    const std::vector<std::string> ids = stored_ids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], "veh-1");  // the leftover's delete is gone
  }
}

TEST_F(Transactions, AHeldTransactionIsTheCallersAndItsRoutinesWritesCommitWithIt) {
  store("veh-1");
  {
    HeldTransaction held(db());
    EXPECT_EQ(HeldTransaction::on(db()), &held);
    store("veh-2");
    ASSERT_TRUE(delete_vehicle(db(), "veh-1").ok());
    EXPECT_TRUE(in_transaction());  // neither routine took it for a leftover
    const auto listed = list_vehicles(db());
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ((*listed)[0].id, "veh-2");
  }
  // Never committed: rolled back on its end, with both routines' writes.
  EXPECT_EQ(HeldTransaction::on(db()), nullptr);
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(stored_ids(), std::vector<std::string>{"veh-1"});
  {
    HeldTransaction held(db());
    store("veh-2");
    ASSERT_TRUE(delete_vehicle(db(), "veh-1").ok());
    held.commit();
  }
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(stored_ids(), std::vector<std::string>{"veh-2"});
}

TEST_F(Transactions, ARoutineThatFailsInsideAHeldTransactionLeavesItOnlyToRollBack) {
  store("veh-1");
  {
    HeldTransaction held(db());
    store("veh-2");
    // A trigger stands in for a write that fails (a full disk, say).
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON vehicles BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    const auto refused = store_vehicle(db(), test_vehicle("veh-3"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "refused by test");
    EXPECT_THROW(held.commit(), SQLite::Exception);
  }
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(stored_ids(), std::vector<std::string>{"veh-1"});  // the trigger went with the rest
  store("veh-3");
}

}  // namespace
}  // namespace quenra

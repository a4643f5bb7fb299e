// The store keeps its connection usable: a transaction left open on it (as by a ROLLBACK that
// SQLite found no memory for) is rolled back before the next routine, reader or writer, runs,
// while a command call's own (call_transaction.h) is left to the call.
#include "quenra/db/database.h"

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

}  // namespace
}  // namespace quenra

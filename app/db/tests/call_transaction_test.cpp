// A command call's transaction: the writers under it are committed together when the call says
// so and not before, a writer that fails in it changes nothing of its own, and the call's own
// open transaction is no leftover to roll back.
#include "quenra/db/call_transaction.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "quenra/db/backup.h"
#include "quenra/db/writers.h"
#include "store_fixture.h"

namespace quenra {
namespace {

using testing::StoreTest;
using testing::test_piston;

class CallTransactionTest : public StoreTest {
 protected:
  std::int64_t count(const std::string& table) { return testing::row_count(db(), table); }
  // What another connection to the file sees: only what was committed.
  std::int64_t committed_count(const std::string& table) {
    SQLite::Database other(db().getFilename(), SQLite::OPEN_READONLY);
    return testing::row_count(other, table);
  }
  bool in_transaction() { return sqlite3_get_autocommit(db().getHandle()) == 0; }
};

TEST_F(CallTransactionTest, TheWritesOfACallAreCommittedTogetherWhenItSaysSo) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "not committed");
    db().exec("DELETE FROM pistons");
    {
      CallTransaction call(db());
      ASSERT_TRUE(store_piston(db(), test_piston("a", "A")).ok());
      ASSERT_TRUE(store_piston(db(), test_piston("b", "B")).ok());
      EXPECT_EQ(count("pistons"), 2) << "the call reads its own writes";
      EXPECT_EQ(committed_count("pistons"), 0) << "nothing is committed before the call says so";
      if (commit) {
        ASSERT_TRUE(call.commit().ok());
      }
    }
    EXPECT_FALSE(in_transaction());
    EXPECT_EQ(committed_count("pistons"), commit ? 2 : 0);
  }
}

TEST_F(CallTransactionTest, AWriterThatFailsInACallChangesNothingOfItsOwn) {
  db().exec("CREATE TRIGGER refuse BEFORE INSERT ON pistons WHEN NEW.id = 'c' BEGIN SELECT RAISE(ABORT, 'no'); END");
  CallTransaction call(db());
  ASSERT_TRUE(store_piston(db(), test_piston("a", "A")).ok());
  // The backup's first piston goes with its refused second; the call's earlier write stays.
  const auto element = [](const Piston& piston) { return JsonValue::parse(json::to_text(piston)); };
  auto refused =
      import_pistons(db(), CalibrationBackup{1, {element(test_piston("b", "B")), element(test_piston("c", "C"))}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "backup piston 2: no");
  EXPECT_EQ(count("pistons"), 1);
  ASSERT_TRUE(store_piston(db(), test_piston("d", "D")).ok());
  ASSERT_TRUE(call.commit().ok());
  EXPECT_EQ(committed_count("pistons"), 2);
}

TEST_F(CallTransactionTest, TheCallsOwnTransactionIsNoLeftoverButOneLeftBeforeItIs) {
  // Left open, with a write in it, as by a routine whose ROLLBACK failed.
  db().exec("BEGIN");
  db().exec(
      "INSERT INTO pistons (id, brand, name, calibration_state, backing_runs, json) VALUES "
      "('x','Fox','X','theoretical',0,'{}')");
  {
    CallTransaction call(db());
    ASSERT_TRUE(store_piston(db(), test_piston("a", "A")).ok()) << "the leftover is rolled back first";
    ASSERT_TRUE(store_piston(db(), test_piston("b", "B")).ok());
    EXPECT_TRUE(in_transaction()) << "the call's own transaction was rolled back as a leftover";
    EXPECT_EQ(count("pistons"), 2) << "the second writer saw the first one's write";
    EXPECT_EQ(committed_count("pistons"), 0);
    ASSERT_TRUE(call.commit().ok());
  }
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(committed_count("pistons"), 2) << "the leftover's piston is gone, the call's two stay";
}

// SQLite rolls a transaction back itself when a statement in it fails for want of memory or
// room: a later writer of the call must not then commit its writes without the earlier ones.
TEST_F(CallTransactionTest, AWriterAfterTheCallsTransactionWasRolledBackFailsAndNothingIsCommitted) {
  {
    CallTransaction call(db());
    ASSERT_TRUE(store_piston(db(), test_piston("a", "A")).ok());
    db().exec("ROLLBACK");  // as SQLite does itself
    const auto late = store_piston(db(), test_piston("b", "B"));
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "the call's transaction was rolled back after a statement in it failed");
    EXPECT_FALSE(call.commit().ok());
  }
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(committed_count("pistons"), 0);
}

}  // namespace
}  // namespace quenra

// The row writers: a failing statement is an error result and changes nothing, and the five
// rows of a dyno import are written together or not at all.
#include "quenra/db/writers.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace quenra {
namespace {

using testing::StoreTest;
using testing::test_piston;
using testing::test_vehicle;

// Adds a row count per table to the store fixture.
class Writers : public StoreTest {
 protected:
  std::int64_t count(const std::string& table) { return testing::row_count(db(), table); }
};

// Each case puts a BEFORE INSERT trigger on its table that aborts with a fixed message. It expects
// an error result carrying exactly that text and no rows written. It then drops the trigger and
// expects the same write to succeed, which shows the connection was left usable after the failure.
TEST_F(Writers, AFailingStatementIsAnErrorResultAndTheConnectionStaysUsable) {
  // A trigger stands in for a write that fails (full disk, a lock held elsewhere).
  struct Case {
    std::string table;
    // Every case must return Result<std::monostate>, so the last case reduces fill_empty_pistons's
    // boolean answer to success or its error.
    std::function<Result<std::monostate>(SQLite::Database&)> write;
  };
  const std::vector<Case> cases = {
      {"vehicles", [](SQLite::Database& db) { return store_vehicle(db, test_vehicle("v")); }},
      {"shocks", [](SQLite::Database& db) { return store_shock(db, "v", Corner::RearLeft, ShockSetup{}); }},
      {"pistons", [](SQLite::Database& db) { return store_piston(db, test_piston("p", "P")); }},
      {"shim_inventory",
       [](SQLite::Database& db) {
         // Table emptied first and trigger refusing every insert: one error result and zero rows.
         return store_inventory_row(db, InventoryRow{"s", "generic", 50, 12.7, 0.2, true});
       }},
      {"pistons",
       [](SQLite::Database& db) -> Result<std::monostate> {
         // The trigger refuses the first insert, and the count of 0 shows the other piston is not
         // left behind either.
         auto filled = fill_empty_pistons(db, {test_piston("a", "A"), test_piston("p", "P")});
         if (!filled) return Err{filled.error()};
         return std::monostate{};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // Emptying the table first gives each case a zero baseline. It also lets the second pistons
    // case fill a table the first pistons case left with row "p".
    db().exec("DELETE FROM " + c.table);
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON " + c.table +
              " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    Result<std::monostate> written = c.write(db());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "refused by test");
    EXPECT_EQ(count(c.table), 0);
    // Every case names its trigger "refuse", so it must be dropped before the next case creates it
    // again.
    db().exec("DROP TRIGGER refuse");
    written = c.write(db());
    EXPECT_TRUE(written.ok()) << written.error();
    // At least one, not exactly one, because the fill writes two pistons.
    EXPECT_GE(count(c.table), 1);
  }
  // Deleting from a table that is not there is an error too, not an exception.
  db().exec("DROP TABLE vehicles");
  auto removed = delete_vehicle(db(), "v");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "no such table: vehicles");
}

// A NaN or infinite value makes each writer refuse with the record's kind in its message. Zero
// rows in all three tables shows the check runs before any insert. In the fill case the good
// piston comes first, so nothing of the batch is written.
TEST_F(Writers, ARecordThatCouldNotBeReadBackIsRefusedBeforeItsRowIsWritten) {
  Vehicle vehicle = test_vehicle("v");
  vehicle.wheelbase_m = std::numeric_limits<double>::quiet_NaN();
  Piston piston = test_piston("p", "P");
  piston.calibration.area_scale = std::numeric_limits<double>::infinity();
  InventoryRow row{"s", "generic", std::numeric_limits<double>::infinity(), 12.7, 0.2, false};

  EXPECT_EQ(store_vehicle(db(), vehicle).error(),
            "vehicle holds a number that is not finite and could not be read back");
  EXPECT_EQ(store_piston(db(), piston).error(), "piston holds a number that is not finite and could not be read back");
  EXPECT_EQ(fill_empty_pistons(db(), {test_piston("a", "A"), piston}).error(),
            "piston holds a number that is not finite and could not be read back");
  EXPECT_EQ(store_inventory_row(db(), row).error(),
            "inventory row holds a number that is not finite and could not be read back");
  for (const char* table : {"vehicles", "pistons", "shim_inventory"}) EXPECT_EQ(count(table), 0) << table;
}

// A fill writes only into an empty table. It answers true when it wrote and false when it left the
// table alone: one row already stored, or the first fill's row, makes a later fill a no-op.
TEST_F(Writers, AFilledTableIsLeftAlone) {
  ASSERT_TRUE(store_piston(db(), test_piston("mine", "Mine")).ok());
  auto pistons = fill_empty_pistons(db(), {test_piston("a", "A")});
  ASSERT_TRUE(pistons.ok()) << pistons.error();
  EXPECT_FALSE(pistons.value());
  EXPECT_EQ(count("pistons"), 1);

  auto inventory = fill_empty_inventory(db(), {InventoryRow{"s", "generic", 50, 12.7, 0.2, false}});
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  EXPECT_TRUE(inventory.value());
  inventory = fill_empty_inventory(db(), {InventoryRow{"t", "generic", 52, 12.7, 0.2, false}});
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  EXPECT_FALSE(inventory.value());
  EXPECT_EQ(count("shim_inventory"), 1);
}

// First an import whose refitted piston holds NaN is refused, and none of the five tables gains a
// row. Then a valid import is written, and the cross join over the five tables must give exactly
// one row, which means each table holds exactly one.
TEST_F(Writers, TheFiveRowsOfADynoImportAreWrittenTogetherOrNotAtAll) {
  StackSetup stack;
  stack.id = "suggested";
  DynoRun run;
  run.id = "run-1";
  run.vehicle_id = "veh-1";
  run.corner = Corner::RearRight;
  run.stack_id = "on-dyno";
  run.piston_id = "p";
  const std::string stack_json = json::to_text(stack);
  const std::string run_json = json::to_text(run);
  const std::string correction_id = "c-1";
  const std::string diagnosis_json = R"({"findings":[],"on_target":true})";
  const std::string session_id = "s-1";
  const std::string session_json = R"({"run_id":"run-1"})";
  // Captures the texts by reference and builds rows that differ only in the refitted piston.
  const auto rows = [&](const Piston& refitted) {
    return DynoImportRows{stack,         stack_json,     run,        run_json,    refitted,
                          correction_id, diagnosis_json, session_id, session_json};
  };

  Piston unreadable = test_piston("p", "P");
  unreadable.calibration.area_scale = std::numeric_limits<double>::quiet_NaN();
  auto refused = store_dyno_import(db(), rows(unreadable));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "piston holds a number that is not finite and could not be read back");
  for (const char* table : {"stacks", "dyno_runs", "pistons", "corrections", "sessions"}) {
    EXPECT_EQ(count(table), 0) << table;
  }

  const Piston refitted = test_piston("p", "P");
  auto stored = store_dyno_import(db(), rows(refitted));
  ASSERT_TRUE(stored.ok()) << stored.error();
  SQLite::Statement q(db(),
                      "SELECT s.id, r.corner, r.stack_id, p.json, c.run_id, n.corner || n.vehicle_id "
                      "FROM stacks s, dyno_runs r, pistons p, corrections c, sessions n");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "suggested");
  EXPECT_EQ(q.getColumn(1).getString(), "RearRight");
  EXPECT_EQ(q.getColumn(2).getString(), "on-dyno");
  // The pistons row holds the refitted piston's JSON exactly.
  EXPECT_EQ(q.getColumn(3).getString(), json::to_text(refitted));
  EXPECT_EQ(q.getColumn(4).getString(), "run-1");
  // The session's corner and vehicle_id joined: "RearRight" followed by "veh-1", both taken from
  // the run.
  EXPECT_EQ(q.getColumn(5).getString(), "RearRightveh-1");
  EXPECT_FALSE(q.executeStep());
}

}  // namespace
}  // namespace quenra

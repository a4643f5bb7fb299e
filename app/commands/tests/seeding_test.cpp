// Seeding fills each empty table on its own and leaves a filled one alone.
#include <set>

#include "command_fixture.h"

namespace quenra::testing {
namespace {

// Rows are inserted with raw SQL rather than through commands, so a table can be made non-empty
// without seeding.
class SeedingTest : public CommandTest {
 protected:
  void add_piston() {
    // The piston's json is just '{}': only that the table holds a row matters here.
    db().exec(
        "INSERT INTO pistons (id, brand, name, calibration_state, backing_runs, json) "
        "VALUES ('mine', 'Fox', 'Mine', 'theoretical', 0, '{}')");
  }
  void add_shim() {
    db().exec(
        "INSERT INTO shim_inventory (id, brand, od_mm, id_mm, thickness_mm) "
        "VALUES ('mine', 'own', 30, 12.7, 0.2)");
  }
};

TEST_F(SeedingTest, FillsEachEmptyTableOnItsOwn) {
  struct Case {
    bool pistons_filled;
    bool inventory_filled;
  };
  // All four combinations of filled and empty tables are tried, and each pass clears both tables
  // first so no case inherits the last one's rows.
  for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "pistons " << c.pistons_filled << ", inventory " << c.inventory_filled);
    db().exec("DELETE FROM pistons; DELETE FROM shim_inventory;");
    if (c.pistons_filled) add_piston();
    if (c.inventory_filled) add_shim();
    EXPECT_EQ(ok("seed_defaults"), "null");
    // A filled table keeps only its one hand-made row; an empty one gets the 6 built-in pistons or
    // 30 shim sizes.
    EXPECT_EQ(count("pistons"), c.pistons_filled ? 1 : 6);
    EXPECT_EQ(count("shim_inventory"), c.inventory_filled ? 1 : 30);
    // A second call changes nothing.
    EXPECT_EQ(ok("seed_defaults"), "null");
    EXPECT_EQ(count("pistons"), c.pistons_filled ? 1 : 6);
    EXPECT_EQ(count("shim_inventory"), c.inventory_filled ? 1 : 30);
  }
}

TEST_F(SeedingTest, SeedsTheBuiltInPistonsAndShimSizes) {
  ok("seed_defaults");
  std::vector<std::string> names;
  for (const auto& p : ok_json("list_pistons")) names.push_back(p["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Fox 2.0", "Fox 2.5 high-flow", "Fox 3.0", "King 2.5", "King 3.0", "King 3.5"}));
  EXPECT_EQ(cell("SELECT brand || ' ' || calibration_state || ' ' || backing_runs FROM pistons WHERE id = 'king-2.5'"),
            "King theoretical 0");
  // Rows keep their insertion order: the built-in order.
  EXPECT_EQ(cell("SELECT group_concat(id, ' ') FROM pistons"), "fox-2.0 fox-2.5-hf fox-3.0 king-2.5 king-3.0 king-3.5");

  const std::string listed = ok("list_inventory");
  const auto rows = nlohmann::json::parse(listed);
  ASSERT_EQ(rows.size(), 30u);
  // The exact text pins the digits written for doubles, such as 0.9 × 58.67 giving
  // 52.803000000000004; the row may sit anywhere in the list.
  EXPECT_NE(
      listed.find(
          R"("brand":"generic","od_mm":52.803000000000004,"id_mm":12.7,"thickness_mm":0.15239999999999998,"verified":false})"),
      std::string::npos);
  // The last size is 0.99 of 0.05867 m, in millimetres about 58.08.
  EXPECT_DOUBLE_EQ(rows[29]["od_mm"].get<double>(), 0.99 * 0.05867 * 1000.0);
  EXPECT_DOUBLE_EQ(rows[29]["thickness_mm"].get<double>(), 0.508);
  // Fresh version 4 UUIDs, all different.
  std::set<std::string> ids;
  for (const auto& row : rows) {
    const std::string id = row["id"];
    EXPECT_EQ(id.size(), 36u);
    // In the 36-character 8-4-4-4-12 form, index 14 holds the UUID's version digit.
    EXPECT_EQ(id[14], '4');
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 30u);
}

// king-2.5 is the fourth piston in the built-in order, so three inserts succeed before the abort.
// The checks below expect none of them to remain.
TEST_F(SeedingTest, AFailedSeedingLeavesTheTableEmpty) {
  // A trigger that refuses the fourth piston makes the insert fail half-way.
  db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON pistons WHEN NEW.id = 'king-2.5' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_EQ(error("seed_defaults"), "refused");
  EXPECT_EQ(count("pistons"), 0);
  EXPECT_EQ(count("shim_inventory"), 0);
  // With the trigger gone, a second seeding fills both tables completely, so the failed run left
  // nothing that blocks it.
  db().exec("DROP TRIGGER refuse");
  EXPECT_EQ(ok("seed_defaults"), "null");
  EXPECT_EQ(count("pistons"), 6);
  EXPECT_EQ(count("shim_inventory"), 30);
}

}  // namespace
}  // namespace quenra::testing

/*
 * Seeds the built-in data and passes the inventory commands through to the database layer.
 * seed_defaults fills the pistons before the inventory. Any error returns at once, so the
 * inventory fill is not tried after a piston failure.
 */
#include "quenra/commands/inventory.h"

#include "quenra/db/database.h"
#include "quenra/valving/physics/builtins.h"

namespace quenra::commands {
namespace {

// The seeded inventory is the option set of the built-in fox-2.5-hf piston's bore.
constexpr double kSeedBoreM = 0.05867;

std::vector<InventoryRow> seed_inventory_rows() {
  std::vector<InventoryRow> rows;
  // The rows are built on every call, even when the table already holds rows, and each gets a new
  // id. fill_empty_inventory decides whether they are written.
  for (const ShimOption& option : shim_options_for_bore(kSeedBoreM)) {
    rows.push_back(InventoryRow{.id = new_uuid_text(),
                                .brand = "generic",
                                .od_mm = option.od_m * 1000.0,
                                .id_mm = option.id_m * 1000.0,
                                .thickness_mm = option.thickness_m * 1000.0,
                                .verified = false});
  }
  return rows;
}

}  // namespace

Result<std::monostate> seed_defaults(DbState& state) {
  auto pistons = fill_empty_pistons(state.db, default_pistons());
  if (!pistons) return Err{pistons.error()};
  auto inventory = fill_empty_inventory(state.db, seed_inventory_rows());
  if (!inventory) return Err{inventory.error()};
  return std::monostate{};
}

Result<std::vector<InventoryRow>> list_inventory(DbState& state) { return quenra::list_inventory(state.db); }

Result<std::monostate> save_inventory_row(DbState& state, const InventoryRow& row) {
  return store_inventory_row(state.db, row);
}

}  // namespace quenra::commands

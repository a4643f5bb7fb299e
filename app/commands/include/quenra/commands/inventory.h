#pragma once
// Seeding the built-in pistons and shim sizes, and the shim inventory.
#include <string>
#include <variant>
#include <vector>

#include "quenra/commands/db_state.h"
#include "quenra/records/inventory.h"
#include "quenra/result.h"

namespace quenra::commands {

// Fills an empty pistons table with the six built-in pistons and an empty shim inventory with
// the thirty sizes for a 0.05867 m bore, each table judged on its own and filled whole or
// not at all (one transaction per table, its count included).
Result<std::monostate> seed_defaults(DbState& state);

// Ascending outer diameter, then thickness. A row that cannot be read fails the whole list.
Result<std::vector<InventoryRow>> list_inventory(DbState& state);
Result<std::monostate> save_inventory_row(DbState& state, const InventoryRow& row);

}  // namespace quenra::commands

#pragma once
// Reading stored records back from the `json` column of their rows.
//
// Lists skip a row whose cell cannot be read as the record (not JSON, not the record's form,
// text after the value, a cell that is not UTF-8 text) and write one line for it to standard
// error: "db: skipping malformed row: " and why. A read by id treats such a row as absent and
// writes nothing. The error of every reader is the database's message.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "quenra/records/dyno_run.h"
#include "quenra/records/inventory.h"
#include "quenra/records/piston.h"
#include "quenra/records/shock_setup.h"
#include "quenra/records/vehicle.h"
#include "quenra/result.h"

namespace quenra {

// Most recently saved first.
Result<std::vector<Vehicle>> list_vehicles(SQLite::Database& db);
// By name, byte order.
Result<std::vector<Piston>> list_pistons(SQLite::Database& db);
// The runs stored under this vehicle id, newest first.
Result<std::vector<DynoRun>> list_runs(SQLite::Database& db, std::string_view vehicle_id);
// The shim inventory, read column by column: ascending outer diameter, then thickness. A row
// with a value of another kind than its column's (text in od_mm, a fraction in verified, ...)
// fails the whole list.
Result<std::vector<InventoryRow>> list_inventory(SQLite::Database& db);

// The key of a corner's row in `shocks`: the vehicle id, ":" and the corner's name.
std::string shock_row_id(std::string_view vehicle_id, Corner corner);

// One record by id; std::nullopt when there is no row or its cell cannot be read.
Result<std::optional<Vehicle>> find_vehicle(SQLite::Database& db, std::string_view id);
Result<std::optional<Piston>> find_piston(SQLite::Database& db, std::string_view id);
Result<std::optional<ShockSetup>> find_shock_setup(SQLite::Database& db, std::string_view vehicle_id, Corner corner);

// The lookups of the commands, which turn an absent record into their error text:
// "vehicle not found", "piston " + id + " not found", "no shock setup for " + corner name.
Result<Vehicle> load_vehicle(SQLite::Database& db, std::string_view id);
Result<Piston> load_piston(SQLite::Database& db, std::string_view id);
Result<ShockSetup> load_shock_setup(SQLite::Database& db, std::string_view vehicle_id, Corner corner);

}  // namespace quenra

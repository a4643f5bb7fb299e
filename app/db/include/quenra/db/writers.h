#pragma once
// Writing the program's rows. Each writer runs its statements in one transaction of its own
// (rolled back on any failure, so a failed write changes nothing) and answers the database's
// message, or the refusal of a record that could not be read back, as its error.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "quenra/records/dyno_run.h"
#include "quenra/records/inventory.h"
#include "quenra/records/piston.h"
#include "quenra/records/shim.h"
#include "quenra/records/shock_setup.h"
#include "quenra/records/vehicle.h"
#include "quenra/result.h"

namespace quenra {

// The vehicle's row, replacing one of the same id, stamped with the current time.
Result<std::monostate> store_vehicle(SQLite::Database& db, const Vehicle& vehicle);
// Only the vehicle's row; its shock setups, runs and sessions stay. No row is no error.
Result<std::monostate> delete_vehicle(SQLite::Database& db, std::string_view id);
// The setup of one corner of a vehicle (which need not be stored), replacing the corner's row.
Result<std::monostate> store_shock(SQLite::Database& db, std::string_view vehicle_id, Corner corner,
                                   const ShockSetup& shock);

// The piston's row, replacing one of the same id.
Result<std::monostate> store_piston(SQLite::Database& db, const Piston& piston);
// Writes the pistons when the table holds no row, all or none. Answers whether it wrote.
Result<bool> fill_empty_pistons(SQLite::Database& db, const std::vector<Piston>& pistons);

// The inventory row, replacing one of the same id.
Result<std::monostate> store_inventory_row(SQLite::Database& db, const InventoryRow& row);
// Writes the rows when the inventory holds no row, all or none. Answers whether it wrote.
Result<bool> fill_empty_inventory(SQLite::Database& db, const std::vector<InventoryRow>& rows);

// The five rows of one dyno import, the JSON texts of the stack, the run, the diagnosis and
// the session already made by the caller.
struct DynoImportRows {
  const StackSetup& stack;  // stored under its own id
  const std::string& stack_json;
  const DynoRun& run;  // its id, vehicle, corner, stack and piston ids fill the run's columns
  const std::string& run_json;
  const Piston& refitted;
  const std::string& correction_id;
  const std::string& diagnosis_json;  // the correction's json
  const std::string& session_id;
  const std::string& session_json;
};

// The stack, the run, the refitted piston, the correction and the session, replacing rows of
// the same ids, together or not at all.
Result<std::monostate> store_dyno_import(SQLite::Database& db, const DynoImportRows& rows);

}  // namespace quenra

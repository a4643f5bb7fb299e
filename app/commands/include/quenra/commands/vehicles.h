#pragma once
// The vehicle library and the shock setup of each corner.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quenra/commands/db_state.h"
#include "quenra/records/dyno_run.h"
#include "quenra/records/shock_setup.h"
#include "quenra/records/vehicle.h"
#include "quenra/result.h"

namespace quenra::commands {

Result<std::vector<Vehicle>> list_vehicles(DbState& state);  // newest save first
Result<std::optional<Vehicle>> get_vehicle(DbState& state, const std::string& id);
Result<std::monostate> save_vehicle(DbState& state, const Vehicle& vehicle);
Result<std::monostate> delete_vehicle(DbState& state, const std::string& id);  // only the vehicle's row
Result<std::monostate> save_shock(DbState& state, const std::string& vehicle_id, Corner corner,
                                  const ShockSetup& shock);
Result<std::optional<ShockSetup>> get_shock(DbState& state, const std::string& vehicle_id, Corner corner);

}  // namespace quenra::commands

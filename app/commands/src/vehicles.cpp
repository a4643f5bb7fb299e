/*
 * Vehicle and shock commands, each passing the state's database to one store function and
 * returning its result unchanged, errors included.
 */
#include "quenra/commands/vehicles.h"

#include "quenra/db/database.h"

namespace quenra::commands {

// The quenra:: qualifier is needed: unqualified, list_vehicles would find this command itself and
// call it again.
Result<std::vector<Vehicle>> list_vehicles(DbState& state) { return quenra::list_vehicles(state.db); }

Result<std::optional<Vehicle>> get_vehicle(DbState& state, const std::string& id) { return find_vehicle(state.db, id); }

Result<std::monostate> save_vehicle(DbState& state, const Vehicle& vehicle) { return store_vehicle(state.db, vehicle); }

// Qualified for the same reason as list_vehicles: the store's function shares this command's name.
Result<std::monostate> delete_vehicle(DbState& state, const std::string& id) {
  return quenra::delete_vehicle(state.db, id);
}

Result<std::monostate> save_shock(DbState& state, const std::string& vehicle_id, Corner corner,
                                  const ShockSetup& shock) {
  return store_shock(state.db, vehicle_id, corner, shock);
}

Result<std::optional<ShockSetup>> get_shock(DbState& state, const std::string& vehicle_id, Corner corner) {
  return find_shock_setup(state.db, vehicle_id, corner);
}

}  // namespace quenra::commands

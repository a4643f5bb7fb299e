#include "quenra/commands/vehicles.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "common.h"
#include "quenra/db/database.h"

namespace quenra::commands {

Result<std::vector<Vehicle>> list_vehicles(DbState& state) {
  std::lock_guard lock(state.mutex);
  return quenra::list_vehicles(state.db);
}

Result<std::optional<Vehicle>> get_vehicle(DbState& state, const std::string& id) {
  std::lock_guard lock(state.mutex);
  return find_vehicle(state.db, id);
}

Result<Nothing> save_vehicle(DbState& state, const Vehicle& vehicle) {
  std::lock_guard lock(state.mutex);
  auto text = storable_json(vehicle, "vehicle");
  if (!text) return Err{text.error()};
  const std::int64_t updated_at = now_ms();
  SQLite::Transaction tx(state.db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement insert(state.db,
                           "INSERT OR REPLACE INTO vehicles (id, make, model, year, json, updated_at)\n"
                           "         VALUES (?1,?2,?3,?4,?5,?6)");
  insert.bind(1, vehicle.id);
  insert.bind(2, vehicle.make);
  insert.bind(3, vehicle.model);
  if (vehicle.year) {
    insert.bind(4, static_cast<std::int64_t>(*vehicle.year));
  } else {
    insert.bind(4);
  }
  insert.bind(5, *text);
  insert.bind(6, updated_at);
  insert.exec();
  tx.commit();
  return Nothing{};
}

Result<Nothing> delete_vehicle(DbState& state, const std::string& id) {
  std::lock_guard lock(state.mutex);
  SQLite::Transaction tx(state.db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement remove(state.db, "DELETE FROM vehicles WHERE id = ?1");
  remove.bind(1, id);
  remove.exec();
  tx.commit();
  return Nothing{};
}

Result<Nothing> save_shock(DbState& state, const std::string& vehicle_id, Corner corner,
                           const ShockSetup& shock) {
  std::lock_guard lock(state.mutex);
  auto text = storable_json(shock, "shock setup");
  if (!text) return Err{text.error()};
  SQLite::Transaction tx(state.db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement insert(state.db,
                           "INSERT OR REPLACE INTO shocks (id, vehicle_id, corner, json)\n"
                           "         VALUES (?1,?2,?3,?4)");
  insert.bind(1, shock_row_id(vehicle_id, corner));
  insert.bind(2, vehicle_id);
  insert.bind(3, corner_name(corner));
  insert.bind(4, *text);
  insert.exec();
  tx.commit();
  return Nothing{};
}

Result<std::optional<ShockSetup>> get_shock(DbState& state, const std::string& vehicle_id, Corner corner) {
  std::lock_guard lock(state.mutex);
  return find_shock_setup(state.db, vehicle_id, corner);
}

}  // namespace quenra::commands

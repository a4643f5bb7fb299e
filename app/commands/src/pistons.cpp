#include "quenra/commands/pistons.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "common.h"
#include "quenra/db/database.h"

namespace quenra::commands {

Result<std::vector<Piston>> list_pistons(DbState& state) {
  std::lock_guard lock(state.mutex);
  return quenra::list_pistons(state.db);
}

Result<Nothing> save_piston(DbState& state, const Piston& piston) {
  std::lock_guard lock(state.mutex);
  SQLite::Transaction tx(state.db, SQLite::TransactionBehavior::IMMEDIATE);
  auto written = upsert_piston(state.db, piston);
  if (!written) return written;
  tx.commit();
  return Nothing{};
}

Result<Nothing> upsert_piston(SQLite::Database& db, const Piston& piston) {
  auto text = storable_json(piston, "piston");
  if (!text) return Err{text.error()};
  SQLite::Statement insert(
      db,
      "INSERT OR REPLACE INTO pistons (id, brand, name, calibration_state, backing_runs, json)\n"
      "         VALUES (?1,?2,?3,?4,?5,?6)");
  insert.bind(1, piston.id);
  insert.bind(2, brand_name(piston.brand));
  insert.bind(3, piston.name);
  insert.bind(4, calibration_state_name(piston.calibration_state));
  // The unsigned count keeps its bits in SQLite's signed integer.
  insert.bind(5, static_cast<std::int64_t>(piston.backing_runs));
  insert.bind(6, *text);
  insert.exec();
  return Nothing{};
}

}  // namespace quenra::commands

/*
 * Writes and deletes vehicle rows and writes shock setup rows, each in its own WriteTransaction
 * inside sqlite_guarded. storable_json encodes and checks the record before the transaction opens,
 * so an unstorable record returns its error without touching the database. Shock rows are keyed by
 * shock_row_id, the same id that find_shock_setup reads by.
 */
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include "quenra/db/ids.h"
#include "quenra/db/readers.h"
#include "quenra/db/storable.h"
#include "quenra/db/writers.h"
#include "sql.h"
#include "write_transaction.h"

namespace quenra {

using db_detail::sqlite_guarded;

Result<std::monostate> store_vehicle(SQLite::Database& db, const Vehicle& vehicle) {
  auto text = storable_json(vehicle, "vehicle");
  if (!text) return Err{std::move(text.error())};
  // The time stamp is taken once, before the guarded body runs; list_vehicles orders by it, newest
  // first.
  const std::int64_t updated_at = now_ms();
  return sqlite_guarded(db, [&]() -> Result<std::monostate> {
    db_detail::WriteTransaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO vehicles (id, make, model, year, json, updated_at)\n"
                             "         VALUES (?1,?2,?3,?4,?5,?6)");
    // Only the first three parameters go through SQLite::bind, because year must be bound by hand
    // to write NULL when it is absent.
    SQLite::bind(insert, vehicle.id, vehicle.make, vehicle.model);
    if (vehicle.year) {
      insert.bind(4, static_cast<std::int64_t>(*vehicle.year));
    } else {
      insert.bind(4);  // NULL: the vehicle has no year
    }
    insert.bind(5, *text);
    insert.bind(6, updated_at);
    insert.exec();
    tx.commit();
    return std::monostate{};
  });
}

Result<std::monostate> delete_vehicle(SQLite::Database& db, std::string_view id) {
  return sqlite_guarded(db, [&]() -> Result<std::monostate> {
    db_detail::WriteTransaction tx(db);
    SQLite::Statement remove(db, "DELETE FROM vehicles WHERE id = ?1");
    // Deleting an id that has no row runs without error and still answers success.
    remove.bind(1, std::string(id));
    remove.exec();
    tx.commit();
    return std::monostate{};
  });
}

Result<std::monostate> store_shock(SQLite::Database& db, std::string_view vehicle_id, Corner corner,
                                   const ShockSetup& shock) {
  auto text = storable_json(shock, "shock setup");
  if (!text) return Err{std::move(text.error())};
  return sqlite_guarded(db, [&]() -> Result<std::monostate> {
    db_detail::WriteTransaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO shocks (id, vehicle_id, corner, json)\n"
                             "         VALUES (?1,?2,?3,?4)");
    SQLite::bind(insert, shock_row_id(vehicle_id, corner), std::string(vehicle_id), corner_name(corner), *text);
    insert.exec();
    tx.commit();
    return std::monostate{};
  });
}

}  // namespace quenra

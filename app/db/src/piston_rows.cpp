/*
 * Turns Piston records into pistons rows and writes them, either one piston at a time or all at
 * once into an empty table. piston_row builds the column values and the checked json text without
 * touching the database. write_piston_row then runs the INSERT OR REPLACE inside the caller's
 * WriteTransaction, so store_piston and fill_empty_pistons each write all their rows or none.
 */
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include "piston_row.h"
#include "quenra/db/storable.h"
#include "quenra/db/writers.h"
#include "sql.h"
#include "write_transaction.h"

namespace quenra {
namespace db_detail {

Result<PistonRow> piston_row(const Piston& piston) {
  auto text = storable_json(piston, "piston");
  if (!text) return Err{std::move(text.error())};
  // The cast keeps the unsigned count's bits, so the largest unsigned 64-bit count is stored as
  // -1.
  return PistonRow{piston.id,
                   brand_name(piston.brand),
                   piston.name,
                   calibration_state_name(piston.calibration_state),
                   static_cast<std::int64_t>(piston.backing_runs),
                   std::move(text).value()};
}

void write_piston_row(SQLite::Database& db, const PistonRow& row) {
  SQLite::Statement insert(db,
                           "INSERT OR REPLACE INTO pistons (id, brand, name, calibration_state, backing_runs, json)\n"
                           "         VALUES (?1,?2,?3,?4,?5,?6)");
  SQLite::bind(insert, row.id, row.brand, row.name, row.calibration_state, row.backing_runs, row.json);
  insert.exec();
}

}  // namespace db_detail

Result<std::monostate> store_piston(SQLite::Database& db, const Piston& piston) {
  auto row = db_detail::piston_row(piston);
  if (!row) return Err{std::move(row.error())};
  return db_detail::sqlite_guarded(db, [&]() -> Result<std::monostate> {
    db_detail::WriteTransaction tx(db);
    db_detail::write_piston_row(db, *row);
    tx.commit();
    return std::monostate{};
  });
}

Result<bool> fill_empty_pistons(SQLite::Database& db, const std::vector<Piston>& pistons) {
  return db_detail::sqlite_guarded(db, [&]() -> Result<bool> {
    db_detail::WriteTransaction tx(db);
    if (db_detail::count_rows(db, "SELECT COUNT(*) FROM pistons") != 0) return false;
    for (const Piston& piston : pistons) {
      auto row = db_detail::piston_row(piston);
      // A piston that fails part way through the list also discards the rows written before it,
      // because returning before commit rolls tx back.
      if (!row) return Err{std::move(row.error())};
      db_detail::write_piston_row(db, *row);
    }
    tx.commit();
    return true;
  });
}

}  // namespace quenra

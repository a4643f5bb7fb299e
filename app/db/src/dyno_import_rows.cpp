/*
 * Stores one dyno import as five rows in a single write transaction: the stack, the run, the
 * refitted piston, the correction and the session. Each insert is INSERT OR REPLACE, so a repeated
 * id overwrites its row. The run supplies the vehicle id and corner name that the run and session
 * rows share, and the correction row points back at the run's id. If any statement fails, or the
 * refitted piston cannot be made into a row, none of the five rows is kept.
 */
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include "piston_row.h"
#include "quenra/db/ids.h"
#include "quenra/db/writers.h"
#include "sql.h"
#include "write_transaction.h"

namespace quenra {

Result<std::monostate> store_dyno_import(SQLite::Database& db, const DynoImportRows& rows) {
  return db_detail::sqlite_guarded(db, [&]() -> Result<std::monostate> {
    const DynoRun& run = rows.run;
    const std::string corner = corner_name(run.corner);
    // The five rows, together or not at all; each takes its own time stamp.
    db_detail::WriteTransaction tx(db);
    {
      SQLite::Statement insert(db, "INSERT OR REPLACE INTO stacks (id, json, created_at) VALUES (?1,?2,?3)");
      SQLite::bind(insert, rows.stack.id, rows.stack_json, now_ms());
      insert.exec();
    }
    {
      SQLite::Statement insert(
          db,
          "INSERT OR REPLACE INTO dyno_runs (id, vehicle_id, corner, stack_id, piston_id, json, created_at)\n"
          "         VALUES (?1,?2,?3,?4,?5,?6,?7)");
      SQLite::bind(insert, run.id, run.vehicle_id, corner, run.stack_id, run.piston_id, rows.run_json, now_ms());
      insert.exec();
    }
    auto piston = db_detail::piston_row(rows.refitted);
    // Returning before commit lets tx roll back the stack and run rows that were already written.
    if (!piston) return Err{std::move(piston.error())};
    db_detail::write_piston_row(db, *piston);
    {
      SQLite::Statement insert(
          db, "INSERT OR REPLACE INTO corrections (id, run_id, json, created_at) VALUES (?1,?2,?3,?4)");
      SQLite::bind(insert, rows.correction_id, run.id, rows.diagnosis_json, now_ms());
      insert.exec();
    }
    {
      SQLite::Statement insert(
          db, "INSERT OR REPLACE INTO sessions (id, vehicle_id, corner, json, created_at) VALUES (?1,?2,?3,?4,?5)");
      SQLite::bind(insert, rows.session_id, run.vehicle_id, corner, rows.session_json, now_ms());
      insert.exec();
    }
    tx.commit();
    return std::monostate{};
  });
}

}  // namespace quenra

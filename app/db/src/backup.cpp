#include "quenra/db/backup.h"

#include <new>
#include <string>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "json_rows.h"
#include "piston_row.h"
#include "quenra/json/codec.h"
#include "quenra/json/writer.h"
#include "sql.h"
#include "write_transaction.h"

namespace quenra {

namespace {

using db_detail::PistonRow;

// "backup piston N: " and why, N counted from 1.
std::string element_error(std::size_t index, const std::string& why) {
  return "backup piston " + std::to_string(index + 1) + ": " + why;
}

}  // namespace

Result<CalibrationBackup> export_pistons(SQLite::Database& db) {
  return db_detail::sqlite_guarded(db, [&]() -> Result<CalibrationBackup> {
    SQLite::Statement st(db, "SELECT json FROM pistons");
    CalibrationBackup backup;
    backup.version = 1;
    while (st.executeStep()) {
      Result<json::FreedValue> value = db_detail::read_json_cell<json::FreedValue>(st);
      if (!value.ok()) continue;
      backup.pistons.push_back(std::move(value).value());
    }
    return backup;
  });
}

Result<std::uint64_t> import_pistons(SQLite::Database& db, const CalibrationBackup& backup) {
  // Every element must read as a piston before anything is written: an element that does not
  // would replace a stored piston of its id with a row that no reader takes back. The columns
  // come from the piston as read, so an element in array form is stored under its own id too;
  // the json column keeps the element itself (keys in ascending order, members a piston does
  // not have included), so a backup of a later version loses nothing.
  // The rows grow with the elements that read: a backup of elements that do not is refused
  // without first holding a row's room for each.
  std::vector<PistonRow> rows;
  for (std::size_t i = 0; i < backup.pistons.size(); ++i) {
    auto piston = json::from_value<Piston>(backup.pistons[i].value);
    if (!piston) return Err{element_error(i, piston.error().to_string())};
    auto row = db_detail::piston_row(*piston);
    if (!row) return Err{element_error(i, row.error())};
    row->json.clear();
    json::write_raw(backup.pistons[i].value, row->json);
    rows.push_back(std::move(row).value());
  }
  return db_detail::sqlite_guarded(db, [&]() -> Result<std::uint64_t> {
    // One transaction: a failure part way leaves the table as it was before the import.
    db_detail::WriteTransaction transaction(db);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      try {
        db_detail::write_piston_row(db, rows[i]);
      } catch (const std::bad_alloc&) {
        throw;  // no fault of the element: the caller answers it
      } catch (const SQLite::Exception& e) {
        if (db_detail::sqlite_out_of_memory(e.getErrorCode())) throw;  // nor is SQLite's want of memory
        return Err{element_error(i, e.what())};
      } catch (const std::exception& e) {
        return Err{element_error(i, e.what())};
      }
    }
    transaction.commit();
    return static_cast<std::uint64_t>(rows.size());
  });
}

}  // namespace quenra

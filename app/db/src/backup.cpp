#include "quenra/db/backup.h"

#include <string>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "json_rows.h"
#include "piston_row.h"
#include "quenra/json/codec.h"
#include "quenra/json/writer.h"
#include "sql.h"

namespace quenra {

namespace {

using db_detail::PistonRow;

const JsonValue* member(const JsonValue& element, const char* key) {
  if (!element.is_object()) return nullptr;
  const auto it = element.find(key);
  return it == element.end() ? nullptr : &*it;
}

std::string string_member_or(const JsonValue& element, const char* key, std::string fallback) {
  const JsonValue* m = member(element, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : fallback;
}

// The row of one backup element, its columns taken from the element's members; a member that
// is absent or of another kind falls back to a fixed value. `json` is the element's compact
// text, its keys in ascending order, members that a piston does not have included.
PistonRow piston_columns(const JsonValue& element) {
  PistonRow c;
  c.id = string_member_or(element, "id", "");
  if (const JsonValue* brand = member(element, "brand")) {
    if (brand->is_string()) {
      c.brand = brand->get<std::string>();
    } else {
      json::write_raw(*brand, c.brand);
    }
  }
  c.name = string_member_or(element, "name", "");
  c.calibration_state = string_member_or(element, "calibration_state", "theoretical");
  if (const JsonValue* runs = member(element, "backing_runs")) {
    if (runs->is_number_unsigned()) {
      // The column is signed 64-bit: a count above its range keeps its bits.
      c.backing_runs = static_cast<std::int64_t>(runs->get<std::uint64_t>());
    } else if (runs->is_number_integer() && runs->get<std::int64_t>() >= 0) {
      c.backing_runs = runs->get<std::int64_t>();
    }
  }
  json::write_raw(element, c.json);
  return c;
}

// "backup piston N: " and why, N counted from 1.
std::string element_error(std::size_t index, const std::string& why) {
  return "backup piston " + std::to_string(index + 1) + ": " + why;
}

}  // namespace

Result<CalibrationBackup> export_pistons(SQLite::Database& db) {
  return db_detail::sqlite_guarded([&]() -> Result<CalibrationBackup> {
    SQLite::Statement st(db, "SELECT json FROM pistons");
    CalibrationBackup backup;
    backup.version = 1;
    while (st.executeStep()) {
      Result<JsonValue> value = db_detail::read_json_cell<JsonValue>(st);
      if (!value.ok()) continue;
      backup.pistons.push_back(std::move(value).value());
    }
    return backup;
  });
}

Result<std::uint64_t> import_pistons(SQLite::Database& db, const CalibrationBackup& backup) {
  // Every element must read as a piston before anything is written: an element that does not
  // would replace a stored piston of its id with a row that no reader takes back.
  for (std::size_t i = 0; i < backup.pistons.size(); ++i) {
    auto piston = json::from_value<Piston>(backup.pistons[i]);
    if (!piston) return Err{element_error(i, piston.error().to_string())};
    if (auto row = db_detail::piston_row(*piston); !row) return Err{element_error(i, row.error())};
  }
  return db_detail::sqlite_guarded([&]() -> Result<std::uint64_t> {
    // One transaction: a failure part way leaves the table as it was before the import.
    SQLite::Transaction transaction(db);
    for (std::size_t i = 0; i < backup.pistons.size(); ++i) {
      try {
        db_detail::write_piston_row(db, piston_columns(backup.pistons[i]));
      } catch (const std::exception& e) {
        return Err{element_error(i, e.what())};
      }
    }
    transaction.commit();
    return static_cast<std::uint64_t>(backup.pistons.size());
  });
}

}  // namespace quenra

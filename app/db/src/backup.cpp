#include "quenra/db/backup.h"

#include <optional>
#include <string>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "json_rows.h"
#include "quenra/json/writer.h"

namespace quenra {

namespace {

// The row columns of one backup element. Members that are absent or of another kind fall
// back to fixed values, so every element can be stored whatever it holds.
struct PistonColumns {
  std::string id;
  std::string brand;
  std::string name;
  std::string calibration_state = "theoretical";
  std::int64_t backing_runs = 0;
  std::string json;
};

const JsonValue* member(const JsonValue& element, const char* key) {
  if (!element.is_object()) return nullptr;
  const auto it = element.find(key);
  return it == element.end() ? nullptr : &*it;
}

std::string string_member_or(const JsonValue& element, const char* key, std::string fallback) {
  const JsonValue* m = member(element, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : fallback;
}

PistonColumns piston_columns(const JsonValue& element) {
  PistonColumns c;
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

constexpr const char* kInsertPiston =
    "INSERT OR REPLACE INTO pistons (id, brand, name, calibration_state, backing_runs, json)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

}  // namespace

Result<CalibrationBackup> export_pistons(SQLite::Database& db) {
  try {
    SQLite::Statement st(db, "SELECT json FROM pistons");
    CalibrationBackup backup;
    backup.version = 1;
    while (st.executeStep()) {
      Result<JsonValue> value = db_detail::read_json_cell<JsonValue>(st);
      if (!value.ok()) continue;
      backup.pistons.push_back(std::move(value).value());
    }
    return backup;
  } catch (const SQLite::Exception& e) {
    return Err{std::string(e.what())};
  }
}

Result<std::uint64_t> import_pistons(SQLite::Database& db, const CalibrationBackup& backup) {
  try {
    // One transaction: a failure part way leaves the table as it was before the import.
    SQLite::Transaction transaction(db);
    std::optional<SQLite::Statement> insert;  // prepared once, with the first element
    for (std::size_t i = 0; i < backup.pistons.size(); ++i) {
      try {
        const PistonColumns c = piston_columns(backup.pistons[i]);
        if (insert) {
          insert->reset();
        } else {
          insert.emplace(db, kInsertPiston);
        }
        insert->bind(1, c.id);
        insert->bind(2, c.brand);
        insert->bind(3, c.name);
        insert->bind(4, c.calibration_state);
        insert->bind(5, c.backing_runs);
        insert->bind(6, c.json);
        insert->exec();
      } catch (const std::exception& e) {
        return Err{"backup piston " + std::to_string(i + 1) + ": " + e.what()};
      }
    }
    transaction.commit();
  } catch (const SQLite::Exception& e) {
    return Err{std::string(e.what())};
  }
  return static_cast<std::uint64_t>(backup.pistons.size());
}

}  // namespace quenra

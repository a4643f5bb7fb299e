#pragma once
// The generic readers behind the store's named readers and the backup: the json cell of a row
// as one value, a list of records from a statement, and one record by id from a table picked
// from a fixed set.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "json_cell.h"
#include "quenra/json/codec.h"
#include "quenra/result.h"
#include "sql.h"

namespace quenra::db_detail {

// The tables that are read by id. The statement text comes from this choice alone.
enum class JsonTable { vehicles, shocks, pistons };

inline const char* select_json_by_id(JsonTable table) {
  switch (table) {
    case JsonTable::vehicles: return "SELECT json FROM vehicles WHERE id = ?1";
    case JsonTable::shocks: return "SELECT json FROM shocks WHERE id = ?1";
    case JsonTable::pistons: return "SELECT json FROM pistons WHERE id = ?1";
  }
  return "SELECT json FROM pistons WHERE id = ?1";  // unreachable: every choice is listed
}

// The json cell of the current row read as one T, or why it cannot be.
template <class T>
Result<T> read_json_cell(const SQLite::Statement& row) {
  Result<std::string> cell = json_cell_text(row);
  if (!cell.ok()) return Err{std::move(cell.error())};
  auto record = json::from_text<T>(cell.value());
  if (!record.ok()) return Err{record.error().to_string()};
  return std::move(record).value();
}

// Runs `sql` (which selects the json column alone) with `params` bound in order as text and
// decodes every row; a row that does not read as T is left out with its line on standard error.
template <class T>
Result<std::vector<T>> query_json_rows(SQLite::Database& db, const char* sql,
                                       std::initializer_list<std::string_view> params) {
  return sqlite_guarded(db, [&]() -> Result<std::vector<T>> {
    SQLite::Statement st(db, sql);
    if (st.getBindParameterCount() != static_cast<int>(params.size())) {
      return Err{"statement takes " + std::to_string(st.getBindParameterCount()) + " parameters, " +
                 std::to_string(params.size()) + " given"};
    }
    int index = 1;
    for (std::string_view p : params) st.bind(index++, std::string(p));
    std::vector<T> records;
    while (st.executeStep()) {
      Result<T> record = read_json_cell<T>(st);
      if (!record.ok()) {
        report_skipped_row(record.error());
        continue;
      }
      records.push_back(std::move(record).value());
    }
    return records;
  });
}

// The record stored under `id`; std::nullopt when there is none or its cell does not read.
template <class T>
Result<std::optional<T>> get_json_by_id(SQLite::Database& db, JsonTable table, std::string_view id) {
  return sqlite_guarded(db, [&]() -> Result<std::optional<T>> {
    SQLite::Statement st(db, select_json_by_id(table));
    st.bind(1, std::string(id));
    if (!st.executeStep()) return std::optional<T>();
    Result<T> record = read_json_cell<T>(st);
    if (!record.ok()) return std::optional<T>();
    return std::optional<T>(std::move(record).value());
  });
}

}  // namespace quenra::db_detail

#include "quenra/commands/inventory.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "common.h"
#include "quenra/commands/pistons.h"
#include "quenra/db/database.h"
#include "quenra/valving/physics/builtins.h"

namespace quenra::commands {
namespace {

// The seeded inventory is the option set of the built-in fox-2.5-hf piston's bore.
constexpr double kSeedBoreM = 0.05867;

// Writes the row, replacing one of the same id.
void write_inventory_row(SQLite::Database& db, const InventoryRow& row) {
  SQLite::Statement insert(
      db,
      "INSERT OR REPLACE INTO shim_inventory (id, brand, od_mm, id_mm, thickness_mm, verified)\n"
      "         VALUES (?1,?2,?3,?4,?5,?6)");
  insert.bind(1, row.id);
  insert.bind(2, row.brand);
  insert.bind(3, row.od_mm);
  insert.bind(4, row.id_mm);
  insert.bind(5, row.thickness_mm);
  insert.bind(6, row.verified ? 1 : 0);
  insert.exec();
}

std::int64_t count_rows(SQLite::Database& db, const char* sql) {
  SQLite::Statement count(db, sql);
  count.executeStep();
  return count.getColumn(0).getInt64();
}

// Column readers that refuse a value of another kind instead of converting it silently.
std::string type_name(int type) {
  if (type == SQLite::INTEGER) return "Integer";
  if (type == SQLite::FLOAT) return "Real";
  if (type == SQLite::TEXT) return "Text";
  if (type == SQLite::BLOB) return "Blob";
  return "Null";
}

std::string bad_column(const SQLite::Column& column, int index) {
  return "invalid column type " + type_name(column.getType()) + " at index " + std::to_string(index) +
         ", name " + column.getName();
}

Result<std::string> text_column(SQLite::Statement& row, int index) {
  SQLite::Column column = row.getColumn(index);
  if (column.getType() != SQLite::TEXT) return Err{bad_column(column, index)};
  return column.getString();
}

Result<double> real_column(SQLite::Statement& row, int index) {
  SQLite::Column column = row.getColumn(index);
  if (column.getType() == SQLite::FLOAT) return column.getDouble();
  if (column.getType() == SQLite::INTEGER) return static_cast<double>(column.getInt64());
  return Err{bad_column(column, index)};
}

Result<std::int64_t> integer_column(SQLite::Statement& row, int index) {
  SQLite::Column column = row.getColumn(index);
  if (column.getType() != SQLite::INTEGER) return Err{bad_column(column, index)};
  return column.getInt64();
}

Result<InventoryRow> read_inventory_row(SQLite::Statement& row) {
  InventoryRow out;
  auto id = text_column(row, 0);
  if (!id) return Err{id.error()};
  auto brand = text_column(row, 1);
  if (!brand) return Err{brand.error()};
  auto od = real_column(row, 2);
  if (!od) return Err{od.error()};
  auto inner = real_column(row, 3);
  if (!inner) return Err{inner.error()};
  auto thickness = real_column(row, 4);
  if (!thickness) return Err{thickness.error()};
  auto verified = integer_column(row, 5);
  if (!verified) return Err{verified.error()};
  out.id = std::move(*id);
  out.brand = std::move(*brand);
  out.od_mm = *od;
  out.id_mm = *inner;
  out.thickness_mm = *thickness;
  out.verified = *verified != 0;
  return out;
}

Result<Nothing> seed_pistons(SQLite::Database& db) {
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  if (count_rows(db, "SELECT COUNT(*) FROM pistons") != 0) return Nothing{};
  for (const Piston& piston : default_pistons()) {
    if (auto written = upsert_piston(db, piston); !written) return written;
  }
  tx.commit();
  return Nothing{};
}

Result<Nothing> seed_inventory(SQLite::Database& db) {
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  if (count_rows(db, "SELECT COUNT(*) FROM shim_inventory") != 0) return Nothing{};
  for (const ShimOption& option : shim_options_for_bore(kSeedBoreM)) {
    write_inventory_row(db, InventoryRow{.id = new_uuid_text(),
                                         .brand = "generic",
                                         .od_mm = option.od_m * 1000.0,
                                         .id_mm = option.id_m * 1000.0,
                                         .thickness_mm = option.thickness_m * 1000.0,
                                         .verified = false});
  }
  tx.commit();
  return Nothing{};
}

}  // namespace

Result<Nothing> seed_defaults(DbState& state) {
  std::lock_guard lock(state.mutex);
  auto pistons = seed_pistons(state.db);
  if (!pistons) return pistons;
  return seed_inventory(state.db);
}

Result<std::vector<InventoryRow>> list_inventory(DbState& state) {
  std::lock_guard lock(state.mutex);
  SQLite::Statement select(state.db,
                           "SELECT id, brand, od_mm, id_mm, thickness_mm, verified FROM shim_inventory\n"
                           "         ORDER BY od_mm, thickness_mm");
  std::vector<InventoryRow> rows;
  while (select.executeStep()) {
    auto row = read_inventory_row(select);
    if (!row) return Err{row.error()};
    rows.push_back(std::move(*row));
  }
  return rows;
}

Result<Nothing> save_inventory_row(DbState& state, const InventoryRow& row) {
  std::lock_guard lock(state.mutex);
  if (!json::all_finite(row)) {
    return Err{std::string("inventory row holds a number that is not finite and could not be read back")};
  }
  SQLite::Transaction tx(state.db, SQLite::TransactionBehavior::IMMEDIATE);
  write_inventory_row(state.db, row);
  tx.commit();
  return Nothing{};
}

}  // namespace quenra::commands

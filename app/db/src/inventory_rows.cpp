/*
 * Reads and writes the shim_inventory table. Each write goes through write_inventory_row inside a
 * WriteTransaction: store_inventory_row writes one row, and fill_empty_inventory writes a whole
 * list. Reads select the six columns in table order and check each cell's SQLite type with the
 * column readers before an InventoryRow is built. A cell of the wrong kind fails the whole listing
 * instead of being converted. Every public routine runs inside sqlite_guarded.
 */
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include "quenra/db/readers.h"
#include "quenra/db/storable.h"
#include "quenra/db/writers.h"
#include "sql.h"
#include "write_transaction.h"

namespace quenra {
namespace {

using db_detail::sqlite_guarded;

// Writes the row, replacing one of the same id; throws on failure.
void write_inventory_row(SQLite::Database& db, const InventoryRow& row) {
  SQLite::Statement insert(db,
                           "INSERT OR REPLACE INTO shim_inventory (id, brand, od_mm, id_mm, thickness_mm, verified)\n"
                           "         VALUES (?1,?2,?3,?4,?5,?6)");
  // SQLite has no boolean type, so verified is stored as 1 or 0; read_inventory_row treats any
  // nonzero integer as true.
  SQLite::bind(insert, row.id, row.brand, row.od_mm, row.id_mm, row.thickness_mm, row.verified ? 1 : 0);
  insert.exec();
}

// Column readers that refuse a value of another kind instead of converting it silently.
std::string type_name(int type) {
  if (type == SQLite::INTEGER) return "Integer";
  if (type == SQLite::FLOAT) return "Real";
  if (type == SQLite::TEXT) return "Text";
  if (type == SQLite::BLOB) return "Blob";
  // NULL is the fifth and only other SQLite storage class that getType can answer.
  return "Null";
}

std::string bad_column(const SQLite::Column& column, int index) {
  return "invalid column type " + type_name(column.getType()) + " at index " + std::to_string(index) + ", name " +
         column.getName();
}

Result<std::string> text_column(SQLite::Statement& row, int index) {
  SQLite::Column column = row.getColumn(index);
  if (column.getType() != SQLite::TEXT) return Err{bad_column(column, index)};
  return column.getString();
}

Result<double> real_column(SQLite::Statement& row, int index) {
  SQLite::Column column = row.getColumn(index);
  // An integer cell such as 2 is widened to 2.0 rather than refused; text, blob and NULL cells are
  // refused.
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

}  // namespace

Result<std::vector<InventoryRow>> list_inventory(SQLite::Database& db) {
  return sqlite_guarded(db, [&]() -> Result<std::vector<InventoryRow>> {
    // Rows are ordered by outer diameter and then by thickness, so a 20 mm shim comes before a 22
    // mm one, and shims of equal diameter are listed thinnest first.
    SQLite::Statement select(db,
                             "SELECT id, brand, od_mm, id_mm, thickness_mm, verified FROM shim_inventory\n"
                             "         ORDER BY od_mm, thickness_mm");
    std::vector<InventoryRow> rows;
    while (select.executeStep()) {
      auto row = read_inventory_row(select);
      // One unreadable row fails the whole listing, whereas query_json_rows skips a malformed row
      // and reports it.
      if (!row) return Err{row.error()};
      rows.push_back(std::move(*row));
    }
    return rows;
  });
}

Result<std::monostate> store_inventory_row(SQLite::Database& db, const InventoryRow& row) {
  if (auto error = unstorable_error(row, "inventory row")) return Err{std::move(*error)};
  return sqlite_guarded(db, [&]() -> Result<std::monostate> {
    db_detail::WriteTransaction tx(db);
    write_inventory_row(db, row);
    tx.commit();
    return std::monostate{};
  });
}

Result<bool> fill_empty_inventory(SQLite::Database& db, const std::vector<InventoryRow>& rows) {
  return sqlite_guarded(db, [&]() -> Result<bool> {
    db_detail::WriteTransaction tx(db);
    // The count runs inside tx, which holds the write lock, so no other connection can add rows
    // between the check and the inserts. A non-empty table answers false, and tx rolls back
    // without having written anything.
    if (db_detail::count_rows(db, "SELECT COUNT(*) FROM shim_inventory") != 0) return false;
    for (const InventoryRow& row : rows) write_inventory_row(db, row);
    tx.commit();
    return true;
  });
}

}  // namespace quenra

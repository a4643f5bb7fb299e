/*
 * Holds the store's named readers. The list functions return every decodable record of a table
 * through query_json_rows. The find functions return one record by id, or nothing, through
 * get_json_by_id. The load functions turn a missing record into an error text through present_or.
 * A shock setup is looked up by a row id built from its vehicle id and its corner.
 */
#include "quenra/db/readers.h"

#include "json_rows.h"

namespace quenra {

using db_detail::get_json_by_id;
using db_detail::JsonTable;
using db_detail::query_json_rows;

Result<std::vector<Vehicle>> list_vehicles(SQLite::Database& db) {
  return query_json_rows<Vehicle>(db, "SELECT json FROM vehicles ORDER BY updated_at DESC", {});
}

Result<std::vector<Piston>> list_pistons(SQLite::Database& db) {
  return query_json_rows<Piston>(db, "SELECT json FROM pistons ORDER BY name", {});
}

Result<std::vector<DynoRun>> list_runs(SQLite::Database& db, std::string_view vehicle_id) {
  return query_json_rows<DynoRun>(db, "SELECT json FROM dyno_runs WHERE vehicle_id = ?1 ORDER BY created_at DESC",
                                  {vehicle_id});
}

// Joins the vehicle id and the corner name with a colon, so vehicle "v1" gives "v1:" followed by
// the corner's name. store_shock writes shock rows under this same id.
std::string shock_row_id(std::string_view vehicle_id, Corner corner) {
  std::string id(vehicle_id);
  id += ':';
  id += corner_name(corner);
  return id;
}

Result<std::optional<Vehicle>> find_vehicle(SQLite::Database& db, std::string_view id) {
  return get_json_by_id<Vehicle>(db, JsonTable::vehicles, id);
}

Result<std::optional<Piston>> find_piston(SQLite::Database& db, std::string_view id) {
  return get_json_by_id<Piston>(db, JsonTable::pistons, id);
}

Result<std::optional<ShockSetup>> find_shock_setup(SQLite::Database& db, std::string_view vehicle_id, Corner corner) {
  return get_json_by_id<ShockSetup>(db, JsonTable::shocks, shock_row_id(vehicle_id, corner));
}

namespace {

// An absent record becomes the caller's not-found text; a database error passes through.
template <class T>
Result<T> present_or(Result<std::optional<T>> found, std::string not_found) {
  if (!found.ok()) return Err{std::move(found.error())};
  // A missing row and a row whose json cell does not decode both reach this point as nullopt, so
  // both answer with the not-found text.
  if (!found.value().has_value()) return Err{std::move(not_found)};
  return std::move(*found.value());
}

}  // namespace

Result<Vehicle> load_vehicle(SQLite::Database& db, std::string_view id) {
  return present_or(find_vehicle(db, id), "vehicle not found");
}

Result<Piston> load_piston(SQLite::Database& db, std::string_view id) {
  return present_or(find_piston(db, id), "piston " + std::string(id) + " not found");
}

Result<ShockSetup> load_shock_setup(SQLite::Database& db, std::string_view vehicle_id, Corner corner) {
  return present_or(find_shock_setup(db, vehicle_id, corner), "no shock setup for " + corner_name(corner));
}

}  // namespace quenra

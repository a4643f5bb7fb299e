/*
 * Holds SQL that creates the store's tables as one batch. Because every statement uses IF NOT
 * EXISTS, running it on an existing store leaves tables and rows untouched, and a column change
 * made here never alters a table that already exists.
 */
#pragma once
// The schema batch: the eight tables, each created only when it does not exist yet.

namespace quenra::db_detail {

// vehicles.year may be NULL, which is what store_vehicle writes for a vehicle without a year.
// shim_inventory.verified becomes 0 when an insert leaves it out. The UNIQUE constraint on shocks
// allows only one row per vehicle and corner.
inline constexpr const char* schema_batch = R"sql(
CREATE TABLE IF NOT EXISTS vehicles (
  id TEXT PRIMARY KEY,
  make TEXT NOT NULL,
  model TEXT NOT NULL,
  year INTEGER,
  json TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS shocks (
  id TEXT PRIMARY KEY,
  vehicle_id TEXT NOT NULL,
  corner TEXT NOT NULL,
  json TEXT NOT NULL,
  UNIQUE(vehicle_id, corner)
);
CREATE TABLE IF NOT EXISTS pistons (
  id TEXT PRIMARY KEY,
  brand TEXT NOT NULL,
  name TEXT NOT NULL,
  calibration_state TEXT NOT NULL,
  backing_runs INTEGER NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS stacks (
  id TEXT PRIMARY KEY,
  json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS dyno_runs (
  id TEXT PRIMARY KEY,
  vehicle_id TEXT NOT NULL,
  corner TEXT NOT NULL,
  stack_id TEXT NOT NULL,
  piston_id TEXT NOT NULL,
  json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  vehicle_id TEXT NOT NULL,
  corner TEXT NOT NULL,
  json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS corrections (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS shim_inventory (
  id TEXT PRIMARY KEY,
  brand TEXT NOT NULL,
  od_mm REAL NOT NULL,
  id_mm REAL NOT NULL,
  thickness_mm REAL NOT NULL,
  verified INTEGER NOT NULL DEFAULT 0
);
)sql";

}  // namespace quenra::db_detail

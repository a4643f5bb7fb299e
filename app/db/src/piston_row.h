#pragma once
// The one writer of a `pistons` row, shared by every piston write: a saved or refitted piston,
// the built-in pistons and the pistons of a calibration backup.
#include <cstdint>
#include <string>

#include <SQLiteCpp/Database.h>

#include "quenra/records/piston.h"
#include "quenra/result.h"

namespace quenra::db_detail {

// The six columns of a row, `json` included.
struct PistonRow {
  std::string id;
  std::string brand;
  std::string name;
  std::string calibration_state;
  std::int64_t backing_runs = 0;  // the unsigned count's bits in SQLite's signed integer
  std::string json;
};

// The row of a piston record, or the error of a piston that could not be read back.
Result<PistonRow> piston_row(const Piston& piston);

// Inserts the row, replacing one of the same id. Throws SQLite's exception on failure; runs in
// the caller's transaction, if any.
void write_piston_row(SQLite::Database& db, const PistonRow& row);

}  // namespace quenra::db_detail

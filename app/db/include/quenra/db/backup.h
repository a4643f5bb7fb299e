#pragma once
// The calibration backup: every stored piston carried out of the `pistons` table as a plain
// JSON value, and such values written back in.
#include <cstdint>

#include <SQLiteCpp/Database.h>

#include "quenra/records/inventory.h"
#include "quenra/result.h"

namespace quenra {

// Version 1 and the parsed `json` cell of every piston row, in the table's row order. A row
// whose cell is not JSON text is left out without a word; JSON that is no valid piston is
// exported unchanged. The error is the database's message.
Result<CalibrationBackup> export_pistons(SQLite::Database& db);

// Writes each element of `backup.pistons` as one `pistons` row (insert or replace by id), its
// columns taken from the element's members and its `json` the element's compact text with the
// keys in ascending order; the version is not looked at. All elements are stored or none:
// an element that does not read as a piston (or holds a number that is not finite) refuses
// the backup before anything is written, and on a database error nothing of the backup
// remains. The error names the element's position: "backup piston N: " and the reader's or
// the database's message, N counted from 1.
// Answers the number of elements written.
Result<std::uint64_t> import_pistons(SQLite::Database& db, const CalibrationBackup& backup);

}  // namespace quenra

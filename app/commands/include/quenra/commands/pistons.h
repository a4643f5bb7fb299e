#pragma once
// The piston library. Each body locks the state first; upsert_piston runs inside a caller
// that holds the lock (and, for a command writing several rows, its transaction).
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "quenra/commands/db_state.h"
#include "quenra/records/piston.h"
#include "quenra/result.h"

namespace quenra::commands {

Result<std::vector<Piston>> list_pistons(DbState& state);  // by name, byte order
Result<std::monostate> save_piston(DbState& state, const Piston& piston);

// Writes the piston's row, replacing one of the same id. Refuses a piston that could not be
// read back (a number that is not finite) before writing.
Result<std::monostate> upsert_piston(SQLite::Database& db, const Piston& piston);

}  // namespace quenra::commands

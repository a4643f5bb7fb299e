#pragma once
// The six columns of a pistons row, shared by the upsert and the seeding insert.
#include <string>

#include <SQLiteCpp/Statement.h>

#include "quenra/records/piston.h"

namespace quenra::commands {

// Binds ?1..?6: id, brand name, name, state name, backing_runs (its bits as a signed
// 64-bit integer) and the piston's JSON text.
void bind_piston_row(SQLite::Statement& statement, const Piston& piston, const std::string& json_text);

}  // namespace quenra::commands

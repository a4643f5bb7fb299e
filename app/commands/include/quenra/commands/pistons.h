#pragma once
// The piston library. Each body locks the state first.
#include <variant>
#include <vector>

#include "quenra/commands/db_state.h"
#include "quenra/records/piston.h"
#include "quenra/result.h"

namespace quenra::commands {

Result<std::vector<Piston>> list_pistons(DbState& state);  // by name, byte order

// Replaces the row of the same id. Refuses a piston that could not be read back (a number that
// is not finite) before writing.
Result<std::monostate> save_piston(DbState& state, const Piston& piston);

}  // namespace quenra::commands

#pragma once
// The piston library and the neutral calibration.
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

// The neutral calibration (1, 1, 1, 0). Needs no database: it answers before one is open and
// never waits for the lock.
Result<CalibrationParams> identity_calibration();

}  // namespace quenra::commands

/*
 * Command wrappers that pass the state's database to the store's piston functions and return their
 * results unchanged.
 */
#include "quenra/commands/pistons.h"

#include "quenra/db/database.h"

namespace quenra::commands {

Result<std::vector<Piston>> list_pistons(DbState& state) { return quenra::list_pistons(state.db); }

Result<std::monostate> save_piston(DbState& state, const Piston& piston) { return store_piston(state.db, piston); }

Result<CalibrationParams> identity_calibration() { return identity_calibration_params(); }

}  // namespace quenra::commands

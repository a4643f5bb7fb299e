#pragma once
// The run history of a vehicle and the calibration backup of all pistons.
#include <cstdint>
#include <string>
#include <vector>

#include "quenra/commands/db_state.h"
#include "quenra/records/dyno_run.h"
#include "quenra/records/inventory.h"
#include "quenra/result.h"

namespace quenra::commands {

Result<std::vector<DynoRun>> list_runs(DbState& state, const std::string& vehicle_id);  // newest first
// Refuses a backup whose file, as the page writes it, or whose import body would be over
// kMaxCommandBodyBytes: "the calibration backup would be N bytes; at most 16 MiB can be
// imported back".
Result<CalibrationBackup> export_calibration(DbState& state);
// Writes every piston of the backup, all or none (one transaction); answers how many. An
// element that does not read as a piston refuses the whole backup before anything is written.
Result<std::uint64_t> import_calibration(DbState& state, const CalibrationBackup& backup);

}  // namespace quenra::commands

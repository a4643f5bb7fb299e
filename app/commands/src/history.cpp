#include "quenra/commands/history.h"

#include "quenra/db/database.h"

namespace quenra::commands {

Result<std::vector<DynoRun>> list_runs(DbState& state, const std::string& vehicle_id) {
  return quenra::list_runs(state.db, vehicle_id);
}

Result<CalibrationBackup> export_calibration(DbState& state) { return export_pistons(state.db); }

Result<std::uint64_t> import_calibration(DbState& state, const CalibrationBackup& backup) {
  return import_pistons(state.db, backup);
}

}  // namespace quenra::commands

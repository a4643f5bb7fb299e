#pragma once
// The dyno import: stores the measured run, refits the piston's calibration, diagnoses the
// zones, suggests a corrected stack and records a correction and a session.
#include <cstddef>
#include <optional>

#include "quenra/commands/db_state.h"
#include "quenra/records/all.h"
#include "quenra/result.h"

namespace quenra::commands {

// The most velocity points a measured curve may hold.
inline constexpr std::size_t kMaxMeasuredPoints = 4096;

// A measured curve of more than kMaxMeasuredPoints points is refused before anything is read, and
// one with no force on either side at any of its grid's points before anything is written.
// Everything that can be checked is checked, and everything computed, before the first write;
// the five rows (stack, run, refitted piston, correction, session) are then written in one
// transaction, so a failed import leaves nothing behind.
Result<CorrectionResult> import_run_and_correct(DbState& state, const DynoRun& run, double gas_psi,
                                                const StackSetup& stack, const std::optional<TargetConfig>& config);

}  // namespace quenra::commands

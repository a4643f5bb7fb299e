#pragma once
// The commands that answer with the valving physics over stored records; they write nothing.
#include <optional>
#include <string>
#include <vector>

#include "quenra/commands/db_state.h"
#include "quenra/records/all.h"
#include "quenra/result.h"

namespace quenra::commands {

// Pascals per psi, for the gasPsi arguments.
inline constexpr double kPascalsPerPsi = 6894.757293168;

// gasPsi in pascals, or an error text when the product is not a finite number.
Result<double> gas_pressure_from_psi(double gas_psi);

Result<CornerTarget> compute_target(DbState& state, const std::string& vehicle_id, Corner corner,
                                    const std::optional<TargetConfig>& config);
// On the default grid (1 to 25 in/s), at mid-stroke.
Result<DampingCurve> predict(DbState& state, const ShockSetup& shock, const std::string& piston_id,
                             const StackSetup& stack);
// The thirty sizes for the stored piston's bore.
Result<std::vector<ShimOption>> shim_options(DbState& state, const std::string& piston_id);
Result<StackSuggestion> suggest(DbState& state, const std::string& vehicle_id, Corner corner, double gas_psi,
                                const std::optional<TargetConfig>& config);

}  // namespace quenra::commands

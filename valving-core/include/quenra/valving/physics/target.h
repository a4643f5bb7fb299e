#pragma once
// The damping a vehicle corner should have: target configuration, corner masses, corner target.
#include <optional>
#include <utility>

#include "quenra/records/curve.h"
#include "quenra/records/dyno_run.h"
#include "quenra/records/mass.h"
#include "quenra/records/results.h"
#include "quenra/records/shock_setup.h"
#include "quenra/records/use_case.h"
#include "quenra/records/vehicle.h"

namespace quenra {

// Damping ratios and frequency band from the terrain weights and the driving style.
TargetConfig target_config_for_use_case(const UseCase& use_case);

// Total and unsprung mass of one corner, added loads included (they raise the total only).
CornerMass corner_mass(const Vehicle& vehicle, Corner corner);

// Ride figures and the target curve of a corner on the given grid.
CornerTarget compute_corner_target(double total_kg, double unsprung_kg, const ShockSetup& shock,
                                   const TargetConfig& config, const VelocityGrid& grid);

// The given configuration, else the one derived from the vehicle's use case.
TargetConfig resolve_target_config(const Vehicle& vehicle, const std::optional<TargetConfig>& config);

// resolve_target_config, and the grid of the vehicle's use case and the shock setup's motion ratio.
std::pair<TargetConfig, VelocityGrid> resolve_config_and_grid(const Vehicle& vehicle, const ShockSetup& shock,
                                                              const std::optional<TargetConfig>& config);

// The target of one corner of the vehicle, on the given grid: the corner's masses from the
// vehicle's masses and added loads, the spring and motion ratio from its shock setup.
CornerTarget vehicle_corner_target(const Vehicle& vehicle, Corner corner, const ShockSetup& shock,
                                   const TargetConfig& config, const VelocityGrid& grid);

}  // namespace quenra

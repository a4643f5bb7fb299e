#pragma once
// The damping a vehicle corner should have: target configuration, corner masses, corner target.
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

}  // namespace quenra

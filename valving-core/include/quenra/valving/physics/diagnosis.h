#pragma once
// Zone-by-zone comparison of a measured damping curve with its target, with advice per zone.
#include "quenra/records/curve.h"
#include "quenra/records/results.h"

namespace quenra {

// One finding per zone that holds grid points, in the order LowSpeedComp, HighSpeedComp,
// LowSpeedRebound, HighSpeedRebound. Zone limits come from the target's `zones`: a low-speed
// zone takes the points at or below its side's low-speed limit, a high-speed zone the points
// strictly above its side's knee; points between the two are judged by neither, since both the
// bleed and the stack act there. Grid indices that either curve does not cover are left out.
// Never fails.
Diagnosis diagnose_zones(const DampingCurve& measured, const DampingCurve& target, const VelocityGrid& grid);

}  // namespace quenra

#pragma once
// The pistons the program ships with and the shim sizes offered for a bore.
#include <vector>

#include "quenra/records/piston.h"
#include "quenra/records/results.h"

namespace quenra {

// "fox-2.0", "fox-2.5-hf", "fox-3.0", "king-2.5", "king-3.0", "king-3.5", in that order.
std::vector<Piston> default_pistons();

// Thirty sizes: outer diameters 0.90 to 0.99 of the bore (outer loop), six thicknesses from
// 0.006 to 0.020 in (inner loop), inner diameter 0.5 in.
std::vector<ShimOption> shim_options_for_bore(double bore_m);

}  // namespace quenra

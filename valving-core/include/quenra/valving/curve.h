#pragma once
// Velocity grids, the standard zone limits and the comparison of two curves.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quenra/records/curve.h"
#include "quenra/records/use_case.h"

namespace quenra {

// The zone limits every computed curve carries: 2.5, 8, 4 and 10 in/s.
ZoneBoundaries standard_zones();

// 1, 2, 3, 5, 10, 15, 20 and 25 in/s.
VelocityGrid default_velocity_grid();

// Eight points shaped by the terrain mix; motion_ratio is the shock's effective ratio (floored at
// 0.001 here before dividing by it).
VelocityGrid velocity_grid_for_use_case(const UseCase& use_case, double motion_ratio);

// Root-mean-square force difference of two curves, point by point by index, over the points both
// grids have. A curve whose force arrays are shorter than its grid is compared only over the
// values it holds; callers that take curves from outside refuse such a curve first with
// curve_length_error.
double rms_difference(const DampingCurve& a, const DampingCurve& b);

// When the curve holds fewer than `points` compression or rebound values, the part of an error
// text that follows the curve's name: " has C compression and R rebound <unit> for <points>
// velocity points"; nothing otherwise.
std::optional<std::string> curve_count_error(const DampingCurve& curve, std::size_t points, std::string_view unit);

// An error text when the curve holds fewer compression or rebound values than grid points.
std::optional<std::string> curve_length_error(const DampingCurve& curve);

}  // namespace quenra

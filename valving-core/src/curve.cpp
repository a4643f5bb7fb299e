/*
 * Builds velocity grids and zone limits in metres per second from inch-per-second figures, and
 * compares curves point by point. The use-case grid keeps four fixed low points and scales four
 * upper points from a terrain-weighted wheel speed divided by the motion ratio. The length checks
 * compare force arrays with a point count, so callers can refuse short curves before indexing
 * them.
 */
#include "quenra/valving/curve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "terrain_weights.h"

namespace quenra {
namespace {

constexpr double kMetresPerInch = 0.0254;

}  // namespace

ZoneBoundaries standard_zones() {
  return ZoneBoundaries{2.5 * kMetresPerInch, 8.0 * kMetresPerInch, 4.0 * kMetresPerInch, 10.0 * kMetresPerInch};
}

VelocityGrid default_velocity_grid() {
  VelocityGrid grid;
  grid.points_mps.reserve(8);
  for (double ips : {1.0, 2.0, 3.0, 5.0, 10.0, 15.0, 20.0, 25.0}) {
    grid.points_mps.push_back(ips * kMetresPerInch);
  }
  return grid;
}

VelocityGrid velocity_grid_for_use_case(const UseCase& use_case, double motion_ratio) {
  const TerrainWeights w = terrain_weights(use_case.terrain);

  // Wheel speed in in/s; 32.25 is what four equal weights give.
  double wheel_ips = 32.25;
  if (w.sum > 0.0) {
    // Rock alone (weights 1, 0, 0, 0) gives 6 in/s; four equal weights give (6 + 18 + 45 + 60) / 4
    // = 32.25.
    wheel_ips = 6.0 * w.rock / w.sum + 18.0 * w.trail / w.sum + 45.0 * w.whoops / w.sum + 60.0 * w.desert / w.sum;
  }
  const double ratio = motion_ratio >= 0.001 ? motion_ratio : 0.001;
  double top = wheel_ips / ratio;
  // The negated test also lifts a NaN top to 12.
  if (!(top >= 12.0)) top = 12.0;  // the top point is never below 12 in/s

  const auto at_least_6 = [](double ips) { return ips >= 6.0 ? ips : 6.0; };
  // With top at its floor of 12 the points are 1, 2, 3, 5, 6, 7.2, 9.6 and 12 in/s, since 0.4 x 12
  // = 4.8 is raised to 6.
  const double points_ips[8] = {
      1.0, 2.0, 3.0, 5.0, at_least_6(0.4 * top), at_least_6(0.6 * top), at_least_6(0.8 * top), at_least_6(top)};

  VelocityGrid grid;
  grid.points_mps.reserve(8);
  double last = 0.0;
  bool any = false;
  for (double ips : points_ips) {
    // Compares only with the last kept point, so only adjacent values closer than 1e-6 in/s
    // collapse into one.
    if (any && std::abs(ips - last) < 1e-6) continue;
    grid.points_mps.push_back(ips);
    last = ips;
    any = true;
  }
  // Converted after deduplication, so the 1e-6 tolerance is measured in in/s.
  for (double& p : grid.points_mps) p *= kMetresPerInch;
  return grid;
}

double rms_difference(const DampingCurve& a, const DampingCurve& b) {
  // Never read past an array: a curve from outside may hold fewer forces than grid points.
  const std::size_t n = std::min({a.grid.points_mps.size(), b.grid.points_mps.size(), a.compression_n.size(),
                                  a.rebound_n.size(), b.compression_n.size(), b.rebound_n.size()});
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dc = a.compression_n[i] - b.compression_n[i];
    const double dr = a.rebound_n[i] - b.rebound_n[i];
    sum += dc * dc + dr * dr;
  }
  // Divides by 2n because each index adds one compression term and one rebound term.
  return std::sqrt(sum / (2.0 * static_cast<double>(n)));
}

std::optional<std::string> curve_count_error(const DampingCurve& curve, std::size_t points, std::string_view unit) {
  // For 3 compression and 8 rebound values against 8 points, the text is " has 3 compression and 8
  // rebound <unit> for 8 velocity points".
  if (curve.compression_n.size() >= points && curve.rebound_n.size() >= points) return std::nullopt;
  return " has " + std::to_string(curve.compression_n.size()) + " compression and " +
         std::to_string(curve.rebound_n.size()) + " rebound " + std::string(unit) + " for " + std::to_string(points) +
         " velocity points";
}

std::optional<std::string> curve_length_error(const DampingCurve& curve) {
  if (auto shortfall = curve_count_error(curve, curve.grid.points_mps.size(), "values")) {
    return "curve" + *shortfall;
  }
  return std::nullopt;
}

}  // namespace quenra

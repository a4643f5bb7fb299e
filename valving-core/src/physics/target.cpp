/*
 * Derives a damping target for one corner. Terrain weights and driving style become damping ratios
 * and a natural-frequency band. The vehicle's mass layout and added loads give the corner's total
 * and unsprung mass. The spring and motion ratio then turn these into wheel rate, a frequency
 * grade, critical damping and a linear target curve on a given grid. Callers resolve the
 * configuration and grid first, then ask for each corner; nothing is shared between calls.
 */
#include "quenra/valving/physics/target.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <variant>

#include "quenra/valving/curve.h"
#include "terrain_weights.h"

namespace quenra {
namespace {

constexpr double kGravity = 9.80665;                   // standard gravity, m/s^2: the static load
constexpr double kInverseTwoPi = 0.15915494309189535;  // 1 / (2 pi): from rad/s to Hz

// Two rates act in series: soft 60000 and stiff 120000 N/m give 1/(1/60000 + 1/120000) = 40000
// N/m. A dual rate whose soft or stiff value is not above 0 falls back to the other one.
double spring_rate(const SpringConfig& spring) {
  if (const auto* single = std::get_if<SpringSingle>(&spring)) return single->rate_n_per_m;
  if (const auto* dual = std::get_if<SpringDualRate>(&spring)) {
    if (dual->soft_n_per_m <= 0.0) return dual->stiff_n_per_m;
    if (dual->stiff_n_per_m <= 0.0) return dual->soft_n_per_m;
    return 1.0 / (1.0 / dual->soft_n_per_m + 1.0 / dual->stiff_n_per_m);
  }
  // Rates in series; a first rate that is no positive finite number gives way to the next one.
  double k = std::numeric_limits<double>::infinity();
  // Rates of 100000, 0 and 100000 N/m skip the 0 and give 50000. If no rate is above 0, the last
  // one is returned.
  for (double rate : std::get<SpringTriple>(spring).rates_n_per_m) {
    if (!std::isfinite(k) || k <= 0.0) {
      k = rate;
    } else if (rate > 0.0) {
      k = 1.0 / (1.0 / k + 1.0 / rate);
    }
  }
  return k;
}

}  // namespace

// Rock alone gives a 0.9 to 1.3 Hz band and ratios of 0.35 and 0.5. The style, clamped to 0..1,
// scales only the ratios, by 1 to 1.4, so style 0.5 turns those into 0.42 and 0.6.
TargetConfig target_config_for_use_case(const UseCase& use_case) {
  const TerrainWeights weights = terrain_weights(use_case.terrain);

  // Exactly what four equal weights give.
  double band_low = 1.0999999999999999;
  double band_high = 1.5250000000000001;
  double base_comp = 0.3;
  double base_rebound = 0.45999999999999996;
  if (weights.sum > 0.0) {
    const double r = weights.rock / weights.sum;
    const double t = weights.trail / weights.sum;
    const double w = weights.whoops / weights.sum;
    const double d = weights.desert / weights.sum;
    band_low = 0.9 * r + 1.0 * t + 1.2 * w + 1.3 * d;
    band_high = 1.3 * r + 1.4 * t + 1.6 * w + 1.8 * d;
    base_comp = 0.35 * r + 0.32 * t + 0.28 * w + 0.25 * d;
    base_rebound = 0.5 * r + 0.47 * t + 0.45 * w + 0.42 * d;
  }
  const double factor = 1.0 + 0.4 * std::clamp(use_case.driving_style, 0.0, 1.0);
  return TargetConfig{factor * base_comp, factor * base_rebound, {band_low, band_high}};
}

CornerMass corner_mass(const Vehicle& vehicle, Corner corner) {
  std::array<CornerMass, 4> corners{};
  if (const auto* per_corner = std::get_if<MassPerCorner>(&vehicle.mass)) {
    corners = per_corner->corners;
  } else {
    // An axle split halves each axle's mass between its two corners but gives both corners the
    // axle's unsprung value as it stands.
    const auto& axle = std::get<MassAxleSplit>(vehicle.mass);
    const CornerMass front{axle.front_axle_kg * 0.5, axle.front_unsprung_kg};
    const CornerMass rear{axle.rear_axle_kg * 0.5, axle.rear_unsprung_kg};
    corners = {front, front, rear, rear};
  }
  // Position 0 puts a load on the front pair (corners 0 and 1) and position 1 on the rear pair.
  // Bias -1 sends it to corners 0 and 2, and +1 to corners 1 and 3. A 100 kg load at 0.25 with
  // bias 0.5 adds 18.75, 56.25, 6.25 and 18.75 kg. Loads never raise unsprung mass.
  for (const AddedLoadItem& load : vehicle.added_load) {
    const double pf = std::clamp(load.position_fraction, 0.0, 1.0);
    const double lb = std::clamp(load.lateral_bias, -1.0, 1.0);
    const double front_part = (1.0 - pf) * load.mass_kg;
    const double rear_part = load.mass_kg * pf;
    corners[0].total_kg += (1.0 - lb) * 0.5 * front_part;
    corners[1].total_kg += (1.0 + lb) * 0.5 * front_part;
    corners[2].total_kg += (1.0 - lb) * 0.5 * rear_part;
    corners[3].total_kg += (1.0 + lb) * 0.5 * rear_part;
  }
  return corners[static_cast<std::size_t>(corner) & 3u];
}

CornerTarget compute_corner_target(double total_kg, double unsprung_kg, const ShockSetup& shock,
                                   const TargetConfig& config, const VelocityGrid& grid) {
  CornerTarget t;
  const double sprung = total_kg - unsprung_kg;
  t.sprung_kg = sprung > 0.0 ? sprung : 0.0;

  // A ratio below 0.001, or one that is not a number, becomes 0.001, so the squares below never
  // divide by 0.
  const double ratio_raw = effective_motion_ratio(shock.motion_ratio);
  const double r = ratio_raw >= 0.001 ? ratio_raw : 0.001;
  const double k = spring_rate(shock.spring);

  // At r = 1, a spring of 40000 N/m is still 40000 N/m at the wheel. With 400 kg sprung that gives
  // sqrt(100) rad/s, about 1.59 Hz. A frequency of 0 stays graded Ok.
  t.wheel_rate_n_per_m = k / (r * r);
  t.natural_freq_hz = (t.wheel_rate_n_per_m > 0.0 && t.sprung_kg > 0.0)
                          ? std::sqrt(t.wheel_rate_n_per_m / t.sprung_kg) * kInverseTwoPi
                          : 0.0;

  t.spring_fit = SpringFit::Ok;
  if (t.natural_freq_hz != 0.0) {
    if (t.natural_freq_hz < config.freq_band_hz.first) {
      t.spring_fit = SpringFit::TooSoft;
    } else if (t.natural_freq_hz > config.freq_band_hz.second) {
      t.spring_fit = SpringFit::TooStiff;
    }
  }

  // A product that is negative, or not a number (no sprung mass on an infinite rate), counts as 0.
  const double product = t.sprung_kg * t.wheel_rate_n_per_m;
  t.critical_damping_wheel = 2.0 * std::sqrt(product > 0.0 ? product : 0.0);
  // The factor r squared carries wheel damping back to the shaft. 400 kg on 40000 N/m is 8000 N
  // s/m critical, so a ratio of 0.3 at r = 1 gives 2400 N s/m, about 610 N at 0.254 m/s.
  t.shaft_damping_comp = t.critical_damping_wheel * config.zeta_comp * r * r;
  t.shaft_damping_rebound = t.critical_damping_wheel * config.zeta_rebound * r * r;

  DampingCurve& curve = t.target_curve;
  curve.grid = grid;
  curve.compression_n.reserve(grid.points_mps.size());
  curve.rebound_n.reserve(grid.points_mps.size());
  for (double v : grid.points_mps) {
    curve.compression_n.push_back(v * t.shaft_damping_comp);
    curve.rebound_n.push_back(v * t.shaft_damping_rebound);
  }
  curve.zones = standard_zones();

  t.preload_force_n = kGravity * t.sprung_kg;
  // With 400 kg, r = 1 and 40000 N/m, the load is 3922.66 N and the sag about 0.098 m, which
  // leaves 0.156 m of a 0.254 m stroke. Ride height never drops below 0.
  t.static_shock_sag_m = k > 0.0 ? r * t.preload_force_n / k : 0.0;
  const double ride = shock.stroke_m - t.static_shock_sag_m;
  t.ride_height_m = ride > 0.0 ? ride : 0.0;
  return t;
}

TargetConfig resolve_target_config(const Vehicle& vehicle, const std::optional<TargetConfig>& config) {
  return config ? *config : target_config_for_use_case(vehicle.use_case);
}

std::pair<TargetConfig, VelocityGrid> resolve_config_and_grid(const Vehicle& vehicle, const ShockSetup& shock,
                                                              const std::optional<TargetConfig>& config) {
  TargetConfig chosen = resolve_target_config(vehicle, config);
  VelocityGrid grid = velocity_grid_for_use_case(vehicle.use_case, effective_motion_ratio(shock.motion_ratio));
  return {chosen, std::move(grid)};
}

CornerTarget vehicle_corner_target(const Vehicle& vehicle, Corner corner, const ShockSetup& shock,
                                   const TargetConfig& config, const VelocityGrid& grid) {
  const CornerMass mass = corner_mass(vehicle, corner);
  return compute_corner_target(mass.total_kg, mass.unsprung_kg, shock, config, grid);
}

}  // namespace quenra

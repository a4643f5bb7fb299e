#pragma once
// Velocity grids, damping curves, their zone limits and the target configuration.
#include <utility>
#include <vector>

#include "quenra/json/codec.h"

namespace quenra {

// Shaft velocities (m/s) at which a curve gives its forces, in the order of the curve's values.
struct VelocityGrid {
  std::vector<double> points_mps;
  bool operator==(const VelocityGrid&) const = default;
};

// Limits (m/s) of the low-speed and high-speed zones of each side.
struct ZoneBoundaries {
  double low_speed_max_mps = 0.0;
  double knee_mps = 0.0;
  double reb_low_speed_max_mps = 0.0;
  double reb_knee_mps = 0.0;
  bool operator==(const ZoneBoundaries&) const = default;
};

// Compression and rebound force magnitudes (N), value i at grid point i. The readers do not
// check that the arrays match the grid's length.
struct DampingCurve {
  VelocityGrid grid;
  std::vector<double> compression_n;
  std::vector<double> rebound_n;
  ZoneBoundaries zones;
  bool operator==(const DampingCurve&) const = default;
};

// Wanted damping ratios and natural-frequency band [low, high] in Hz. Only ever read.
struct TargetConfig {
  double zeta_comp = 0.0;
  double zeta_rebound = 0.0;
  std::pair<double, double> freq_band_hz{0.0, 0.0};
  bool operator==(const TargetConfig&) const = default;
};

namespace json {

template <>
struct Record<VelocityGrid> {
  static constexpr std::string_view expected = "struct VelocityGrid";
  static constexpr auto fields = std::tuple{required("points_mps", &VelocityGrid::points_mps)};
};

template <>
struct Record<ZoneBoundaries> {
  static constexpr std::string_view expected = "struct ZoneBoundaries";
  static constexpr auto fields = std::tuple{
      required("low_speed_max_mps", &ZoneBoundaries::low_speed_max_mps),
      required("knee_mps", &ZoneBoundaries::knee_mps),
      required("reb_low_speed_max_mps", &ZoneBoundaries::reb_low_speed_max_mps),
      required("reb_knee_mps", &ZoneBoundaries::reb_knee_mps),
  };
};

template <>
struct Record<DampingCurve> {
  static constexpr std::string_view expected = "struct DampingCurve";
  static constexpr auto fields = std::tuple{
      required("grid", &DampingCurve::grid),
      required("compression_n", &DampingCurve::compression_n),
      required("rebound_n", &DampingCurve::rebound_n),
      required("zones", &DampingCurve::zones),
  };
};

template <>
struct Record<TargetConfig> {
  static constexpr std::string_view expected = "struct TargetConfig";
  static constexpr auto fields = std::tuple{
      required("zeta_comp", &TargetConfig::zeta_comp),
      required("zeta_rebound", &TargetConfig::zeta_rebound),
      required("freq_band_hz", &TargetConfig::freq_band_hz),
  };
};

}  // namespace json

// Grids, zones and curves are written, read back inside stored runs and read from arguments;
// a target configuration only ever comes in.
QUENRA_JSON_SHARED(VelocityGrid);
QUENRA_JSON_SHARED(DampingCurve);
QUENRA_JSON_SHARED(TargetConfig);
QUENRA_JSON_NAMED(VelocityGrid, velocity_grid, to_json, from_json_text, from_json_value);
QUENRA_JSON_NAMED(DampingCurve, damping_curve, to_json, to_json_text, from_json_text, from_json_value);
QUENRA_JSON_NAMED(TargetConfig, target_config, from_json_value, from_json_object, from_json_array);
}  // namespace quenra

/*
 * Builds the shipped piston catalogue and the shim size menu for a bore, with every size in
 * metres. Each built-in piston gets the same geometry derived from its bore, a fixed bleed range,
 * identity calibration, the theoretical state and no backing runs.
 */
#include "quenra/valving/physics/builtins.h"

#include <cstdint>
#include <string>

namespace quenra {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMetresPerInch = 0.0254;

// A bleed hole of the given diameter.
double hole_area(double diameter_m) {
  const double r = diameter_m / 2.0;
  return kPi * (r * r);
}

Piston builtin(const char* id, const char* name, Brand brand, double bore_m, double shaft_m, std::uint32_t port_count) {
  Piston p;
  p.id = id;
  p.brand = brand;
  p.name = name;
  p.bore_m = bore_m;
  p.shaft_m = shaft_m;
  p.port_count = port_count;
  p.port_area_total_m2 = hole_area(bore_m) * 0.4;  // ports take 40 % of the bore area
  // The bleed range spans holes of 0.2 mm to 2.5 mm diameter, about 3.1e-8 to 4.9e-6 m².
  p.bleed_area_min_m2 = hole_area(0.0002);
  p.bleed_area_max_m2 = hole_area(0.0025);
  // For a 2.0 in bore (0.0508 m) the seat radius is 0.01524 m.
  p.seat_radius_m = 0.3 * bore_m;
  p.calibration_state = CalibrationState::theoretical;
  p.calibration = identity_calibration_params();
  p.backing_runs = 0;
  return p;
}

}  // namespace

std::vector<Piston> default_pistons() {
  constexpr double in = kMetresPerInch;
  return {
      builtin("fox-2.0", "Fox 2.0", Brand::Fox, 2.0 * in, 0.625 * in, 6),
      builtin("fox-2.5-hf", "Fox 2.5 high-flow", Brand::Fox, 0.05867, 0.875 * in, 8),
      builtin("fox-3.0", "Fox 3.0", Brand::Fox, 3.0 * in, 0.875 * in, 8),
      builtin("king-2.5", "King 2.5", Brand::King, 2.5 * in, 0.875 * in, 8),
      builtin("king-3.0", "King 3.0", Brand::King, 3.0 * in, 0.875 * in, 10),
      builtin("king-3.5", "King 3.5", Brand::King, 3.5 * in, 1.0 * in, 10),
  };
}

std::vector<ShimOption> shim_options_for_bore(double bore_m) {
  constexpr double od_factors[] = {0.90, 0.93, 0.95, 0.97, 0.99};
  constexpr double thicknesses_in[] = {0.006, 0.008, 0.010, 0.012, 0.015, 0.020};
  std::vector<ShimOption> options;
  options.reserve(30);
  // Five OD factors times six thicknesses give the thirty options reserved above; a 2.5 in bore
  // gives ODs from 2.25 to 2.475 in.
  for (double factor : od_factors) {
    for (double t_in : thicknesses_in) {
      options.push_back(ShimOption{factor * bore_m, 0.5 * kMetresPerInch, t_in * kMetresPerInch});
    }
  }
  return options;
}

}  // namespace quenra

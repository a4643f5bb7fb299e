#include "quenra/valving/physics/forward_model.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "quenra/valving/curve.h"

namespace quenra {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

constexpr double kShimModulusPa = 2.07e11;
constexpr double kPlateDivisor = 10.9908;
constexpr double kPlateCoefficient = 1843.0;
constexpr double kValveDischarge = 0.62;
constexpr double kBleedDischarge = 0.65;
constexpr double kBypassDischarge = 0.62;
constexpr double kOilDensity = 850.0;
constexpr double kSmallestAnnulusM2 = 1e-9;
constexpr double kFirstPressurePa = 1e5;
constexpr double kDoublingLimitPa = 6.9e7;
constexpr int kBisectionSteps = 60;

// Stiffness of `count` shims of one size, in Pa per m of lift.
double shim_stiffness(const Shim& shim) {
  const double a = shim.od_m / 2.0;
  const double b = shim.id_m / 2.0;
  if (a <= 0.0 || b >= a) return kInfinity;
  double rho = b / a;
  if (rho < 0.05) rho = 0.05;
  if (rho > 0.95) rho = 0.95;
  const double t = shim.thickness_m;
  const double d = kShimModulusPa * (t * t * t) / kPlateDivisor;
  const double x = (a * a) * (a * a) * (0.2 * (1.0 - 0.5 * rho)) / d;
  return static_cast<double>(shim.count) * ((1.0 / x) * kPlateCoefficient);
}

// The smaller of two values, or the other one when one is not a number; likewise the larger.
double min_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
double max_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

bool bleed_range_valid(const Piston& piston) {
  // False for a reversed range and for a bound that is not a number.
  return piston.bleed_area_min_m2 <= piston.bleed_area_max_m2;
}

// Everything about one side that stays the same for a whole model run.
struct Side {
  bool valve_opens = false;
  bool single_stage = true;
  double k1 = 0.0;
  double k2 = 0.0;  // stage 2 stiffness, or k1 when stage 2 gives nothing positive
  double gap = 0.0;
  double k1_gap = 0.0;
  double lift_offset_pa = 0.0;
  double seat_radius_m = 0.0;
  double port_limit_m2 = 0.0;
  double valve_coeff = 0.0;        // discharge scale x 0.62
  double bleed_flow_coeff = 0.0;   // bleed scale x 0.65 x bleed area
  const BypassTube* tubes = nullptr;
  std::size_t tube_count = 0;
  bool on_compression = false;
  double stroke_fraction = 0.5;

  double lift(double pressure) const {
    if (!valve_opens) return 0.0;
    double p = pressure - lift_offset_pa;
    if (p < 0.0) p = 0.0;
    if (single_stage || p <= k1_gap) return p / k1;
    return gap + (p - k1_gap) / k2;
  }

  // Oil that passes the piston on this side at the pressure difference P (m^3/s).
  double flow(double pressure) const {
    if (pressure <= 0.0) return 0.0;
    const double s = std::sqrt(2.0 * pressure / kOilDensity);
    double valve_area = min_number(lift(pressure) * kTwoPi * seat_radius_m, port_limit_m2);
    valve_area = max_number(valve_area, 0.0);
    if (std::isnan(valve_area)) valve_area = 0.0;
    double bypass = 0.0;
    for (std::size_t i = 0; i < tube_count; ++i) {
      const BypassTube& tube = tubes[i];
      if (tube.on_compression == on_compression && tube.open_from_fraction <= stroke_fraction &&
          stroke_fraction <= tube.open_to_fraction) {
        bypass += tube.area_m2 * kBypassDischarge * s;
      }
    }
    return valve_coeff * valve_area * s + bleed_flow_coeff * s + bypass;
  }

  // The pressure difference at which the flow meets the demand Q > 0.
  double pressure_for(double demand) const {
    double p = kFirstPressurePa;
    while (p < kDoublingLimitPa && flow(p) < demand) p = 2.0 * p;
    double lo = 0.0;
    double hi = p;
    for (int i = 0; i < kBisectionSteps; ++i) {
      const double mid = (hi + lo) * 0.5;
      if (flow(mid) < demand) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return (hi + lo) * 0.5;
  }
};

Side make_side(const StackStiffness& k, const Piston& piston, double bleed_area,
               const ShockSetup& shock, bool on_compression, double stroke_fraction) {
  Side side;
  side.valve_opens = !std::isinf(k.stage1) && k.stage1 > 0.0;
  side.k1 = k.stage1;
  side.k2 = k.stage2 > 0.0 ? k.stage2 : k.stage1;
  side.gap = k.crossover_gap_m;
  side.single_stage = k.crossover_gap_m == 0.0;
  side.k1_gap = k.stage1 * k.crossover_gap_m;
  const double offset = piston.calibration.stack_lift_offset_pa;
  side.lift_offset_pa = offset > 0.0 ? offset : 0.0;
  side.seat_radius_m = piston.seat_radius_m;
  side.port_limit_m2 = piston.port_area_total_m2 * piston.calibration.area_scale;
  side.valve_coeff = piston.calibration.discharge_coeff_scale * kValveDischarge;
  side.bleed_flow_coeff = piston.calibration.bleed_coeff_scale * kBleedDischarge * bleed_area;
  side.tubes = shock.bypass_tubes.data();
  side.tube_count = shock.bypass_tubes.size();
  side.on_compression = on_compression;
  side.stroke_fraction = stroke_fraction;
  return side;
}

double force_or_zero(double f) { return f > 0.0 ? f : 0.0; }

}  // namespace

StackStiffness stack_stiffness(const ShimStack& stack, double crossover_gap_m) {
  double s1 = 0.0;
  double s2 = 0.0;
  for (const Shim& shim : stack.shims) {
    switch (shim.role) {
      case ShimRole::face:
      case ShimRole::crossover:
        s1 += shim_stiffness(shim);
        break;
      case ShimRole::clamp:
        s2 += shim_stiffness(shim);
        break;
      case ShimRole::pivot:
      case ShimRole::spacer:
        break;
    }
  }
  StackStiffness k;
  k.stage1 = s1 > 0.0 ? s1 : kInfinity;
  k.stage2 = s1 > 0.0 ? s1 + s2 : kInfinity;
  k.crossover_gap_m = crossover_gap_m > 0.0 ? crossover_gap_m : 0.0;
  return k;
}

std::optional<std::string> piston_model_error(const Piston& piston) {
  if (std::isnan(piston.bleed_area_min_m2) || std::isnan(piston.bleed_area_max_m2)) {
    return "piston " + piston.id + " has a bleed area range that is not a number";
  }
  if (!bleed_range_valid(piston)) {
    return "piston " + piston.id + " has a bleed area minimum above its maximum";
  }
  return std::nullopt;
}

DampingCurve predict_curve_at(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                              const VelocityGrid& grid, double stroke_fraction) {
  const double bore_radius = shock.bore_m / 2.0;
  const double shaft_radius = shock.shaft_m / 2.0;
  const double a_bore = kPi * (bore_radius * bore_radius);
  const double a_shaft = kPi * (shaft_radius * shaft_radius);
  double a_annulus = a_bore - a_shaft;
  if (!(a_annulus >= kSmallestAnnulusM2)) a_annulus = kSmallestAnnulusM2;
  const double f_gas = stack.gas_pressure_pa * a_shaft;

  // Without a valid range there is nothing to clamp to: the stack's bleed area is taken as given.
  // Callers refuse such a piston first (piston_model_error); this only keeps the model defined.
  double bleed = stack.bleed_area_m2;
  if (bleed_range_valid(piston)) {
    if (bleed < piston.bleed_area_min_m2) {
      bleed = piston.bleed_area_min_m2;
    } else if (piston.bleed_area_max_m2 < bleed) {
      bleed = piston.bleed_area_max_m2;
    }
  }

  const Side comp = make_side(stack_stiffness(stack.compression, stack.crossover_gap_m), piston,
                              bleed, shock, true, stroke_fraction);
  const Side reb = make_side(stack_stiffness(stack.rebound, stack.crossover_gap_m), piston, bleed,
                             shock, false, stroke_fraction);

  DampingCurve curve;
  curve.grid = grid;
  const std::size_t n = grid.points_mps.size();
  curve.compression_n.resize(n);
  curve.rebound_n.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = grid.points_mps[i];
    double dp_c = 0.0;
    double dp_r = 0.0;
    if (!(v <= 0.0)) {
      const double q_c = a_bore * v;
      if (!(q_c <= 0.0)) dp_c = comp.pressure_for(q_c);
      const double q_r = a_annulus * v;
      if (!(q_r <= 0.0)) dp_r = reb.pressure_for(q_r);
    }
    curve.compression_n[i] = force_or_zero(dp_c * a_bore + f_gas);
    curve.rebound_n[i] = force_or_zero(dp_r * a_annulus - f_gas);
  }
  curve.zones = standard_zones();
  return curve;
}

DampingCurve predict_curve(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                           const VelocityGrid& grid) {
  return predict_curve_at(shock, piston, stack, grid, 0.5);
}

}  // namespace quenra

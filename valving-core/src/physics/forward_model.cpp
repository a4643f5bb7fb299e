#include "quenra/valving/physics/forward_model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "quenra/valving/curve.h"

namespace quenra {
namespace {

constexpr double kPi = 3.141592653589793;     // circle area pi r^2 of the bore and the shaft
constexpr double kTwoPi = 6.283185307179586;  // circumference of the valve seat per m of its radius
constexpr double kInfinity = std::numeric_limits<double>::infinity();  // a stiffness that never opens

// Shim plate bending. Young's modulus of the spring steel of a shim, Pa.
constexpr double kShimModulusPa = 2.07e11;
// 12 (1 - nu^2), dimensionless, with Poisson's ratio nu = 0.29 of that steel: a shim of thickness t
// has the flexural rigidity D = E t^3 / 10.9908, in N m.
constexpr double kPlateDivisor = 10.9908;
// Dimensionless gain of the annular-plate deflection under a uniform pressure: the stiffness of
// one shim is kPlateCoefficient D / (shape factor x a^4), in Pa per m of lift at its rim.
constexpr double kPlateCoefficient = 1843.0;
// The shape factor 0.2 (1 - 0.5 rho), dimensionless, of an annulus clamped at its inner radius,
// rho being the inner-to-outer radius ratio; the model takes rho inside [0.05, 0.95] only.
constexpr double kShapeFactorBase = 0.2;
constexpr double kShapeFactorSlope = 0.5;
constexpr double kSmallestRadiusRatio = 0.05;
constexpr double kLargestRadiusRatio = 0.95;

// Orifice flow q = Cd A sqrt(2 dp / rho). Discharge coefficients Cd (dimensionless): 0.62 is that
// of a sharp-edged orifice, for the opening under the shims and a bypass tube's port; the short
// drilled bleed hole discharges a little better.
constexpr double kValveDischarge = 0.62;
constexpr double kBleedDischarge = 0.65;
constexpr double kBypassDischarge = 0.62;
constexpr double kOilDensity = 850.0;  // damper oil, kg/m^3

// Rebound working area (bore minus shaft) floor, m^2: a shaft as large as the bore still leaves a
// positive area, so the demanded flow and the force stay defined.
constexpr double kSmallestAnnulusM2 = 1e-9;

// Root bracket of the pressure difference, Pa: it starts at 1 bar and doubles while below
// 6.9e7 Pa (about 10 000 psi, above any damper's working pressure), so its top is at most
// 1e5 x 2^10 = 1.024e8 Pa, reached after at most eleven flow evaluations.
constexpr double kFirstPressurePa = 1e5;
constexpr double kDoublingLimitPa = 6.9e7;
constexpr int kBracketEvaluations = 11;
static_assert(kFirstPressurePa * 512.0 < kDoublingLimitPa && kFirstPressurePa * 1024.0 >= kDoublingLimitPa);
// Halvings of the bracket, a fixed count with no tolerance test: 60 narrow even the widest,
// 1.024e8 Pa, to under 1e-10 Pa.
constexpr int kBisectionSteps = 60;

// Stiffness of `count` shims of one size, in Pa per m of lift.
double shim_stiffness(const Shim& shim) {
  const double a = shim.od_m / 2.0;
  const double b = shim.id_m / 2.0;
  if (a <= 0.0 || b >= a) return kInfinity;
  double rho = b / a;
  if (rho < kSmallestRadiusRatio) rho = kSmallestRadiusRatio;
  if (rho > kLargestRadiusRatio) rho = kLargestRadiusRatio;
  const double t = shim.thickness_m;
  const double d = kShimModulusPa * (t * t * t) / kPlateDivisor;
  const double x = (a * a) * (a * a) * (kShapeFactorBase * (1.0 - kShapeFactorSlope * rho)) / d;
  return static_cast<double>(shim.count) * ((1.0 / x) * kPlateCoefficient);
}

bool bleed_range_valid(const Piston& piston) {
  // False for a reversed range and for a bound that is not a number.
  return piston.bleed_area_min_m2 <= piston.bleed_area_max_m2;
}

// Everything about one side that stays the same for a whole model run, folded so that a flow
// evaluation needs no branch: a valve that never opens has k1 = +inf (its lift p / k1 is 0), and
// a single-stage stack never reaches stage 2 (stage2_from_pa = +inf).
struct Side {
  double lift_offset_pa = 0.0;  // a negative offset acts as 0
  double k1 = kInfinity;
  double k2 = kInfinity;  // stage 2, or k1 when stage 2 gives nothing positive
  double gap = 0.0;
  double stage2_from_pa = kInfinity;  // k1 x gap
  double seat_radius_m = 0.0;
  // The valve area is limited to the ports; a limit that is not a number gives way to the area
  // (compared against +inf), while an area that is not a number gives way to the limit.
  double port_compare_m2 = 0.0;
  double port_limit_m2 = 0.0;
  double valve_coeff = 0.0;       // discharge scale x 0.62
  double bleed_flow_coeff = 0.0;  // (bleed scale x 0.65) x bleed area
  bool on_compression = false;
};

Side make_side(const StackStiffness& k, const Piston& piston, double bleed_area, bool on_compression) {
  Side side;
  if (!std::isinf(k.stage1) && k.stage1 > 0.0) {
    side.k1 = k.stage1;
    side.k2 = k.stage2 > 0.0 ? k.stage2 : k.stage1;
    side.gap = k.crossover_gap_m;
    if (k.crossover_gap_m != 0.0) side.stage2_from_pa = k.stage1 * k.crossover_gap_m;
  }
  const double offset = piston.calibration.stack_lift_offset_pa;
  side.lift_offset_pa = offset > 0.0 ? offset : 0.0;
  side.seat_radius_m = piston.seat_radius_m;
  side.port_limit_m2 = piston.port_area_total_m2 * piston.calibration.area_scale;
  side.port_compare_m2 = std::isnan(side.port_limit_m2) ? kInfinity : side.port_limit_m2;
  side.valve_coeff = piston.calibration.discharge_coeff_scale * kValveDischarge;
  side.bleed_flow_coeff = piston.calibration.bleed_coeff_scale * kBleedDischarge * bleed_area;
  side.on_compression = on_compression;
  return side;
}

// The bypass tubes open at the stroke fraction, with both sides' coefficients (0.62 x area).
struct OpenTubes {
  const BypassTube* tubes = nullptr;
  std::size_t count = 0;
  double stroke_fraction = kMidStroke;

  bool open(const BypassTube& t) const {
    return t.open_from_fraction <= stroke_fraction && stroke_fraction <= t.open_to_fraction;
  }
};

// Two lanes of doubles and the mask a comparison of two of them gives (all ones where true).
// Every operation on them is the IEEE operation of each lane, so a lane computes exactly what
// the same steps give on plain doubles.
using Vec = double __attribute__((vector_size(16)));
using Mask = std::int64_t __attribute__((vector_size(16)));

inline Vec splat(double x) { return Vec{x, x}; }
// m ? a : b in each lane, without a branch: the lanes' conditions follow no pattern that a
// branch predictor could learn.
inline Vec select(Mask m, Vec a, Vec b) {
  return reinterpret_cast<Vec>((reinterpret_cast<Mask>(a) & m) | (reinterpret_cast<Mask>(b) & ~m));
}
inline Vec lane_sqrt(Vec x) { return Vec{std::sqrt(x[0]), std::sqrt(x[1])}; }

// One root-finding problem: the pressure difference at which a side's flow meets a demand Q > 0.
struct Problem {
  const Side* side;
  double demand;
  double* out;
};

// Solves up to 2K problems side by side, two to a vector. Each lane takes exactly the steps it
// would take alone (a bracket doubling from 1e5 Pa while below 6.9e7 Pa and short of the
// demand, then 60 bisection steps), so the results are the same bits; side by side and without
// branches, the processor overlaps the lanes' square roots and divisions instead of waiting on
// each in turn.
template <std::size_t K>
class Lanes {
 public:
  static constexpr std::size_t kCount = 2 * K;

  Lanes(const Problem* problems, std::size_t count, const OpenTubes& tubes) : tubes_(tubes) {
    for (std::size_t j = 0; j < kCount; ++j) {
      // Unused lanes repeat the first problem with no demand; their results are dropped.
      const Problem& pr = problems[j < count ? j : 0];
      const Side& s = *pr.side;
      const std::size_t k = j / 2;
      const int l = static_cast<int>(j % 2);
      demand_[k][l] = j < count ? pr.demand : 0.0;
      offset_[k][l] = s.lift_offset_pa;
      k1_[k][l] = s.k1;
      k2_[k][l] = s.k2;
      gap_[k][l] = s.gap;
      stage2_from_[k][l] = s.stage2_from_pa;
      seat_[k][l] = s.seat_radius_m;
      port_compare_[k][l] = s.port_compare_m2;
      port_limit_[k][l] = s.port_limit_m2;
      valve_coeff_[k][l] = s.valve_coeff;
      bleed_coeff_[k][l] = s.bleed_flow_coeff;
      compression_[k][l] = s.on_compression ? -1 : 0;
    }
  }

  void solve(double* results) {
    Vec p[K];
    Vec q[K];
    Mask active[K];
    for (std::size_t k = 0; k < K; ++k) {
      p[k] = splat(kFirstPressurePa);
      active[k] = Mask{-1, -1};
    }
    for (int round = 0; round < kBracketEvaluations; ++round) {
      flow(p, q);
      Mask any = Mask{0, 0};
      for (std::size_t k = 0; k < K; ++k) {
        const Mask go = active[k] & (p[k] < splat(kDoublingLimitPa)) & (q[k] < demand_[k]);
        p[k] = select(go, splat(2.0) * p[k], p[k]);
        active[k] = go;
        any |= go;
      }
      if ((any[0] | any[1]) == 0) break;
    }
    Vec lo[K];
    Vec hi[K];
    Vec mid[K];
    for (std::size_t k = 0; k < K; ++k) {
      lo[k] = splat(0.0);
      hi[k] = p[k];
    }
    for (int step = 0; step < kBisectionSteps; ++step) {
      for (std::size_t k = 0; k < K; ++k) mid[k] = (hi[k] + lo[k]) * splat(0.5);
      flow(mid, q);
      for (std::size_t k = 0; k < K; ++k) {
        const Mask below = q[k] < demand_[k];
        lo[k] = select(below, mid[k], lo[k]);
        hi[k] = select(below, hi[k], mid[k]);
      }
    }
    for (std::size_t j = 0; j < kCount; ++j) {
      const Vec r = (hi[j / 2] + lo[j / 2]) * splat(0.5);
      results[j] = r[static_cast<int>(j % 2)];
    }
  }

 private:
  // q = valve + bleed + open bypass tubes of the lane's side, at pressure differences P > 0.
  void flow(const Vec* pressure, Vec* q) const {
    Vec s[K];
    for (std::size_t k = 0; k < K; ++k) {
      s[k] = lane_sqrt(splat(2.0) * pressure[k] / splat(kOilDensity));
      Vec pr = pressure[k] - offset_[k];
      pr = select(pr < splat(0.0), splat(0.0), pr);
      const Mask first = pr <= stage2_from_[k];
      const Vec num = select(first, pr, pr - stage2_from_[k]);
      const Vec den = select(first, k1_[k], k2_[k]);
      const Vec base = select(first, splat(0.0), gap_[k]);
      const Vec lift = base + num / den;
      const Vec area = lift * splat(kTwoPi) * seat_[k];
      Vec limited = select(area <= port_compare_[k], area, port_limit_[k]);
      limited = select(splat(0.0) < limited, limited, splat(0.0));
      q[k] = valve_coeff_[k] * limited * s[k] + bleed_coeff_[k] * s[k];
    }
    Vec bypass[K];
    for (std::size_t k = 0; k < K; ++k) bypass[k] = splat(0.0);
    for (std::size_t t = 0; t < tubes_.count; ++t) {
      const BypassTube& tube = tubes_.tubes[t];
      if (!tubes_.open(tube)) continue;
      const double c = tube.area_m2 * kBypassDischarge;
      const Vec c_comp = splat(tube.on_compression ? c : 0.0);
      const Vec c_reb = splat(tube.on_compression ? 0.0 : c);
      for (std::size_t k = 0; k < K; ++k) {
        bypass[k] += select(compression_[k], c_comp, c_reb) * s[k];
      }
    }
    for (std::size_t k = 0; k < K; ++k) q[k] = q[k] + bypass[k];
  }

  const OpenTubes& tubes_;
  Vec demand_[K];
  Vec offset_[K];
  Vec k1_[K];
  Vec k2_[K];
  Vec gap_[K];
  Vec stage2_from_[K];
  Vec seat_[K];
  Vec port_compare_[K];
  Vec port_limit_[K];
  Vec valve_coeff_[K];
  Vec bleed_coeff_[K];
  Mask compression_[K];
};

constexpr std::size_t kMaxLanes = 16;

template <std::size_t K>
void solve_lanes(const Problem* problems, std::size_t count, const OpenTubes& tubes) {
  double results[2 * K];
  Lanes<K>(problems, count, tubes).solve(results);
  for (std::size_t j = 0; j < count; ++j) *problems[j].out = results[j];
}

// Problems gathered until a full set of lanes, then solved together.
class PendingProblems {
 public:
  explicit PendingProblems(const OpenTubes& tubes) : tubes_(tubes) {}

  void add(const Side* side, double demand, double* out) {
    problems_[count_++] = Problem{side, demand, out};
    if (count_ == kMaxLanes) flush();
  }

  void flush() {
    if (count_ == 0) return;
    if (count_ <= 2) {
      solve_lanes<1>(problems_, count_, tubes_);
    } else if (count_ <= 4) {
      solve_lanes<2>(problems_, count_, tubes_);
    } else if (count_ <= 8) {
      solve_lanes<4>(problems_, count_, tubes_);
    } else {
      solve_lanes<8>(problems_, count_, tubes_);
    }
    count_ = 0;
  }

 private:
  const OpenTubes& tubes_;
  Problem problems_[kMaxLanes];
  std::size_t count_ = 0;
};

// Raised to 0 when negative; a force that is not a number is written as 0.
double force_or_zero(double f) { return f > 0.0 ? f : 0.0; }

}  // namespace

StackStiffness stack_stiffness(const ShimStack& stack, double crossover_gap_m) {
  double s1 = 0.0;
  double s2 = 0.0;
  for (const Shim& shim : stack.shims) {
    switch (shim.role) {
      case ShimRole::face:
      case ShimRole::crossover: s1 += shim_stiffness(shim); break;
      case ShimRole::clamp: s2 += shim_stiffness(shim); break;
      case ShimRole::pivot:
      case ShimRole::spacer: break;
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

namespace {

// The forces of the sides asked for (a null output is skipped), value i at grid point i. Each
// side's root finding is independent of the other's, so one side alone gives the same bits.
void predict_forces(const ShockSetup& shock, const Piston& piston, const StackSetup& stack, const VelocityGrid& grid,
                    double stroke_fraction, std::vector<double>* compression_n, std::vector<double>* rebound_n) {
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

  Side comp;
  Side reb;
  if (compression_n) {
    comp = make_side(stack_stiffness(stack.compression, stack.crossover_gap_m), piston, bleed, true);
  }
  if (rebound_n) {
    reb = make_side(stack_stiffness(stack.rebound, stack.crossover_gap_m), piston, bleed, false);
  }
  const OpenTubes tubes{shock.bypass_tubes.data(), shock.bypass_tubes.size(), stroke_fraction};

  const std::size_t n = grid.points_mps.size();
  // The pressure differences go into the force arrays first and become forces below.
  if (compression_n) compression_n->assign(n, 0.0);
  if (rebound_n) rebound_n->assign(n, 0.0);
  PendingProblems pending(tubes);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = grid.points_mps[i];
    if (v <= 0.0) continue;
    const double q_c = a_bore * v;
    if (compression_n && !(q_c <= 0.0)) pending.add(&comp, q_c, &(*compression_n)[i]);
    const double q_r = a_annulus * v;
    if (rebound_n && !(q_r <= 0.0)) pending.add(&reb, q_r, &(*rebound_n)[i]);
  }
  pending.flush();
  for (std::size_t i = 0; i < n; ++i) {
    if (compression_n) (*compression_n)[i] = force_or_zero((*compression_n)[i] * a_bore + f_gas);
    if (rebound_n) (*rebound_n)[i] = force_or_zero((*rebound_n)[i] * a_annulus - f_gas);
  }
}

}  // namespace

DampingCurve predict_curve_at(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                              const VelocityGrid& grid, double stroke_fraction) {
  DampingCurve curve;
  curve.grid = grid;
  predict_forces(shock, piston, stack, grid, stroke_fraction, &curve.compression_n, &curve.rebound_n);
  curve.zones = standard_zones();
  return curve;
}

std::vector<double> predict_side_at(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                                    const VelocityGrid& grid, double stroke_fraction, bool compression_side) {
  std::vector<double> forces;
  predict_forces(shock, piston, stack, grid, stroke_fraction, compression_side ? &forces : nullptr,
                 compression_side ? nullptr : &forces);
  return forces;
}

DampingCurve predict_curve(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                           const VelocityGrid& grid) {
  return predict_curve_at(shock, piston, stack, grid, kMidStroke);
}

}  // namespace quenra

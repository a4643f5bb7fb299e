/*
 * Tests the forward model in two parts. stack_stiffness turns a shim stack and a crossover gap
 * into stage 1 and stage 2 stiffnesses. predict_curve and predict_curve_at turn a shock body,
 * piston and stack into compression and rebound forces on a velocity grid. Small builders assemble
 * the Fox 2.0 worked example, and variants() widens it to gaps, bypass tubes, calibration, the
 * other built-in pistons and a shut valve. Fixed reference numbers are paired with properties
 * every variant must keep: non-negative, non-decreasing forces, gas shifting each side by pressure
 * times shaft area, bleed flow following the orifice law, and bit-identical results where an input
 * should not matter. piston_model_error is checked last.
 */
#include "quenra/valving/physics/forward_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quenra/valving/curve.h"
#include "quenra/valving/physics/builtins.h"

namespace quenra {
namespace {

constexpr double kPi = 3.141592653589793;

Shim shim(double od, double id, double t, std::uint32_t count, ShimRole role) { return Shim{od, id, t, count, role}; }

// The first built-in piston; its id appears as fox-2.0 in the piston_model_error messages.
Piston fox20() { return default_pistons().at(0); }

// A 0.0508 m bore and a 0.015875 m shaft; the shaft fixes the area that the gas pressure acts on
// in every test below.
ShockSetup fox20_shock() {
  ShockSetup s;
  s.bore_m = 0.0508;
  s.shaft_m = 0.015875;
  s.stroke_m = 0.3;
  s.motion_ratio = MotionRatioDirect{1.0};
  s.spring = SpringSingle{50000.0};
  return s;
}

// The compression stack passes a crossover gap through its clamp shim; the rebound stack has none.
StackSetup fox20_stack(double gap) {
  StackSetup st;
  st.id = "example";
  st.compression.shims = {shim(0.04572, 0.0127, 0.000254, 3, ShimRole::face),
                          shim(0.0381, 0.0127, 0.000254, 1, ShimRole::clamp)};
  st.rebound.shims = {shim(0.04572, 0.0127, 0.0002032, 4, ShimRole::face)};
  st.bleed_area_m2 = 1e-6;
  st.gas_pressure_pa = 1.379e6;
  // A gap of 0 leaves the compression side single stage; a positive gap brings the clamp shim in
  // as stage 2.
  st.crossover_gap_m = gap;
  return st;
}

// The worked-example grid: 1 in/s and 10 in/s.
const VelocityGrid kTwoPoints{{0.0254, 0.254}};

double shaft_area(const ShockSetup& s) { return kPi * ((s.shaft_m / 2) * (s.shaft_m / 2)); }
double bore_area(const ShockSetup& s) { return kPi * ((s.bore_m / 2) * (s.bore_m / 2)); }
// Rebound pushes on the bore minus the shaft, as the no-flow-path test confirms.
double annulus_area(const ShockSetup& s) { return bore_area(s) - shaft_area(s); }

// A reference value given to six significant figures.
void expect_six_figures(double actual, double expected) {
  // The tolerance is a relative 5e-6, about half a unit in the sixth figure.
  EXPECT_NEAR(actual, expected, std::abs(expected) * 5e-6) << "expected " << expected;
}

// A reference force given to two decimals.
void expect_force(double actual, double expected) { EXPECT_NEAR(actual, expected, 0.005) << "expected " << expected; }

TEST(StackStiffness, WorkedExamples) {
  const StackSetup st = fox20_stack(0.0);
  ShimStack one;
  one.shims = {shim(0.04572, 0.0127, 0.000254, 1, ShimRole::face)};
  expect_six_figures(stack_stiffness(one, 0.0).stage1, 1.20941e10);

  const StackStiffness comp = stack_stiffness(st.compression, 0.0);
  // Stage 1 is the three face shims: 3 x 1.20941e10 = 3.62823e10. Stage 2 adds the clamp shim's
  // 2.59143e10 on top of that.
  expect_six_figures(comp.stage1, 3.62823e10);
  expect_six_figures(comp.stage2, 6.21966e10);
  const StackStiffness reb = stack_stiffness(st.rebound, 0.0);
  expect_six_figures(reb.stage1, 2.47687e10);
  // The rebound stack has no clamp shim, so stage 2 adds nothing and equals stage 1 exactly.
  EXPECT_EQ(reb.stage2, reb.stage1);
}

TEST(PredictCurve, WorkedExamples) {
  struct Case {
    const char* name;
    double gap;
    std::vector<BypassTube> tubes;
    double comp_slow, reb_slow, comp_fast, reb_fast;
  };
  // BypassTube is {compression side, area, window start, window end}, with the window given as
  // stroke fractions; predict_curve judges it at mid-stroke (0.5). The gap raises only the fast
  // compression force, and the slow point is unchanged. The 0.2-0.6 compression tube is open at
  // 0.5 and cuts compression, while the 0.0-0.4 rebound tube is shut there and changes nothing.
  const std::vector<Case> cases = {
      {"single stage", 0.0, {}, 1307.70, 419.04, 6795.87, 4007.51},
      {"crossover gap", 0.00005, {}, 1307.70, 419.04, 7890.81, 4007.51},
      {"compression tube open at mid-stroke", 0.00005, {{true, 2e-5, 0.2, 0.6}}, 286.33, 419.04, 1439.17, 4007.51},
      {"rebound tube shut at mid-stroke", 0.00005, {{false, 2e-5, 0.0, 0.4}}, 1307.70, 419.04, 7890.81, 4007.51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShockSetup shock = fox20_shock();
    shock.bypass_tubes = c.tubes;
    const DampingCurve curve = predict_curve(shock, fox20(), fox20_stack(c.gap), kTwoPoints);
    ASSERT_EQ(curve.compression_n.size(), 2u);
    ASSERT_EQ(curve.rebound_n.size(), 2u);
    expect_force(curve.compression_n[0], c.comp_slow);
    expect_force(curve.rebound_n[0], c.reb_slow);
    expect_force(curve.compression_n[1], c.comp_fast);
    expect_force(curve.rebound_n[1], c.reb_fast);
    EXPECT_EQ(curve.grid, kTwoPoints);
    EXPECT_EQ(curve.zones, standard_zones());
  }
  // The gas force alone, 1.379e6 Pa on the shaft area, is 272.949 N and forms part of every
  // compression force.
  expect_six_figures(1.379e6 * shaft_area(fox20_shock()), 272.949);
}

TEST(StackStiffness, StageRules) {
  const Shim face = shim(0.04572, 0.0127, 0.000254, 1, ShimRole::face);
  const Shim crossover = shim(0.04572, 0.0127, 0.000254, 1, ShimRole::crossover);
  const Shim clamp = shim(0.0381, 0.0127, 0.000254, 1, ShimRole::clamp);
  const double one = stack_stiffness(ShimStack{{face}}, 0.0).stage1;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // Crossover shims join stage 1; pivot and spacer shims add nothing.
  const StackStiffness mixed = stack_stiffness(ShimStack{{face, crossover, shim(0.04, 0.01, 0.001, 9, ShimRole::pivot),
                                                          shim(0.04, 0.01, 0.001, 9, ShimRole::spacer)}},
                                               0.0);
  // Equality is exact. The crossover shim matches the face shim, so stage 1 is the sum of two
  // equal units, and with no clamp shim stage 2 equals stage 1.
  EXPECT_EQ(mixed.stage1, one + one);
  EXPECT_EQ(mixed.stage2, one + one);

  // No face or crossover shim: never opens, whatever the clamp shims are.
  const StackStiffness clamps_only = stack_stiffness(ShimStack{{clamp, clamp}}, 0.001);
  EXPECT_EQ(clamps_only.stage1, inf);
  EXPECT_EQ(clamps_only.stage2, inf);
  EXPECT_EQ(stack_stiffness(ShimStack{}, 0.0).stage1, inf);

  // A shim with no stiffness (count 0 or thickness 0) leaves stage 1 empty.
  EXPECT_EQ(stack_stiffness(ShimStack{{shim(0.04572, 0.0127, 0.000254, 0, ShimRole::face)}}, 0.0).stage1, inf);
  EXPECT_EQ(stack_stiffness(ShimStack{{shim(0.04572, 0.0127, 0.0, 2, ShimRole::face)}}, 0.0).stage1, inf);

  // A shim whose hole is as wide as the shim is infinitely stiff, whatever its count.
  EXPECT_EQ(stack_stiffness(ShimStack{{shim(0.03, 0.03, 0.0002, 0, ShimRole::face)}}, 0.0).stage1, inf);
  const StackStiffness stiff_clamp =
      stack_stiffness(ShimStack{{face, shim(0.03, 0.03, 0.0002, 1, ShimRole::clamp)}}, 0.0001);
  // An infinitely stiff clamp leaves stage 1 at the face shim alone but makes stage 2 infinite.
  EXPECT_EQ(stiff_clamp.stage1, one);
  EXPECT_EQ(stiff_clamp.stage2, inf);

  // The gap is never negative; one that is not a number counts as 0.
  EXPECT_EQ(stack_stiffness(ShimStack{{face}}, 0.0001).crossover_gap_m, 0.0001);
  EXPECT_EQ(stack_stiffness(ShimStack{{face}}, -0.0001).crossover_gap_m, 0.0);
  EXPECT_EQ(stack_stiffness(ShimStack{{face}}, nan).crossover_gap_m, 0.0);
}

// Bitwise equality of two curves' forces.
void expect_same_bits(const DampingCurve& a, const DampingCurve& b) {
  ASSERT_EQ(a.compression_n.size(), b.compression_n.size());
  ASSERT_EQ(a.rebound_n.size(), b.rebound_n.size());
  for (std::size_t i = 0; i < a.compression_n.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.compression_n[i]), std::bit_cast<std::uint64_t>(b.compression_n[i]))
        << "compression at " << i << ": " << a.compression_n[i] << " vs " << b.compression_n[i];
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.rebound_n[i]), std::bit_cast<std::uint64_t>(b.rebound_n[i]))
        << "rebound at " << i << ": " << a.rebound_n[i] << " vs " << b.rebound_n[i];
  }
}

// 48 points from 0.05 to 60 in/s: enough to cross the knee and the crossover of every stack here.
VelocityGrid fine_grid() {
  VelocityGrid g;
  // Points are 1.25 in/s apart, from 0.05 in/s up to 0.05 + 1.25 x 47 = 58.8 in/s.
  for (int i = 0; i < 48; ++i) g.points_mps.push_back((0.05 + 1.25 * i) * 0.0254);
  return g;
}

struct Variant {
  std::string name;
  ShockSetup shock;
  Piston piston;
  StackSetup stack;
};

// Setups that exercise each flow path: the worked example, a crossover gap, open tubes on both
// sides, a refitted calibration, a lift offset, the other built-in pistons, and a shut valve.
std::vector<Variant> variants() {
  std::vector<Variant> out;
  out.push_back({"example", fox20_shock(), fox20(), fox20_stack(0.0)});
  out.push_back({"gap", fox20_shock(), fox20(), fox20_stack(0.00005)});
  Variant tubes{"tubes", fox20_shock(), fox20(), fox20_stack(0.00005)};
  // One tube per side: the compression tube is open over 0.2-0.6 of the stroke and the rebound
  // tube over the whole stroke, so both are open at mid-stroke.
  tubes.shock.bypass_tubes = {{true, 2e-5, 0.2, 0.6}, {false, 1e-5, 0.0, 1.0}};
  out.push_back(tubes);
  Variant refit{"calibrated", fox20_shock(), fox20(), fox20_stack(0.00005)};
  refit.piston.calibration = CalibrationParams{0.4, 1.7, 0.8, 2.5e5};
  out.push_back(refit);
  for (const Piston& p : default_pistons()) {
    ShockSetup s = fox20_shock();
    // The body takes each piston's own bore and shaft, so the areas match the piston being
    // modelled.
    s.bore_m = p.bore_m;
    s.shaft_m = p.shaft_m;
    out.push_back({p.id, s, p, fox20_stack(0.0001)});
  }
  Variant shut{"shut valve", fox20_shock(), fox20(), fox20_stack(0.0)};
  // With no shims on either side, only the bleed path is left.
  shut.stack.compression.shims.clear();
  shut.stack.rebound.shims.clear();
  out.push_back(shut);
  return out;
}

TEST(PredictCurve, ForcesNeverNegativeAndRisingWithVelocity) {
  const VelocityGrid grid = fine_grid();
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    const DampingCurve c = predict_curve(v.shock, v.piston, v.stack, grid);
    const double f_gas = v.stack.gas_pressure_pa * shaft_area(v.shock);
    // The ceiling of the compression force is the top of the pressure bracket, 1.024e8 Pa, on the
    // bore area, plus the gas force.
    const double comp_top = 1.024e8 * bore_area(v.shock) + f_gas;
    ASSERT_EQ(c.compression_n.size(), grid.points_mps.size());
    ASSERT_EQ(c.rebound_n.size(), grid.points_mps.size());
    for (std::size_t i = 0; i < grid.points_mps.size(); ++i) {
      EXPECT_GE(c.compression_n[i], 0.0) << i;
      EXPECT_GE(c.rebound_n[i], 0.0) << i;
      EXPECT_TRUE(std::isfinite(c.compression_n[i]) && std::isfinite(c.rebound_n[i])) << i;
      // Never falling; flat only where a side sits at the top of the pressure bracket.
      if (i > 0 && c.compression_n[i - 1] < comp_top) {
        EXPECT_GT(c.compression_n[i], c.compression_n[i - 1]) << i;
      }
      if (i > 0) {
        EXPECT_GE(c.compression_n[i], c.compression_n[i - 1]) << i;
        EXPECT_GE(c.rebound_n[i], c.rebound_n[i - 1]) << i;
      }
    }
    EXPECT_GT(c.compression_n.back(), c.compression_n.front());
    EXPECT_GT(c.rebound_n.back(), c.rebound_n.front());
  }
}

TEST(PredictCurve, GasPressureShiftsCompressionUpAndReboundDown) {
  const VelocityGrid grid = fine_grid();
  const double delta_pa = 8e5;
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    StackSetup raised = v.stack;
    raised.gas_pressure_pa += delta_pa;
    const DampingCurve base = predict_curve(v.shock, v.piston, v.stack, grid);
    const DampingCurve high = predict_curve(v.shock, v.piston, raised, grid);
    // 8e5 Pa on this shaft is about 158 N. Compression must rise by that amount and rebound fall
    // by it, within a relative 1e-9.
    const double shift = delta_pa * shaft_area(v.shock);
    for (std::size_t i = 0; i < grid.points_mps.size(); ++i) {
      EXPECT_NEAR(high.compression_n[i] - base.compression_n[i], shift, 1e-9 * base.compression_n[i]);
      // Where the base rebound force is not above the shift, the higher pressure would push it
      // below zero, and the model floors it at 0.
      if (base.rebound_n[i] > shift) {
        EXPECT_NEAR(base.rebound_n[i] - high.rebound_n[i], shift, 1e-9 * base.rebound_n[i]);
      } else {
        EXPECT_EQ(high.rebound_n[i], 0.0);  // a rebound force stops at 0
      }
    }
  }
}

TEST(PredictCurve, BleedOnlyForceGrowsWithTheSquareOfVelocity) {
  ShockSetup shock = fox20_shock();
  StackSetup stack = fox20_stack(0.0);
  // Clearing the shims and the gas leaves the bleed as the only flow path, with no constant force
  // added, so the force is pure pressure times area.
  stack.compression.shims.clear();
  stack.rebound.shims.clear();
  stack.gas_pressure_pa = 0.0;
  const VelocityGrid grid{{0.01, 0.02, 0.04, 0.08}};
  const DampingCurve c = predict_curve(shock, fox20(), stack, grid);
  for (std::size_t i = 1; i < grid.points_mps.size(); ++i) {
    // Each grid point doubles the velocity, so a square law gives a ratio of 4.
    EXPECT_NEAR(c.compression_n[i] / c.compression_n[i - 1], 4.0, 1e-9);
    EXPECT_NEAR(c.rebound_n[i] / c.rebound_n[i - 1], 4.0, 1e-9);
  }
  // The orifice law itself: Q = 0.65 a sqrt(2 dp / 850).
  const double q = bore_area(shock) * 0.02;
  const double dp = 425.0 * (q / (0.65 * 1e-6)) * (q / (0.65 * 1e-6));
  EXPECT_NEAR(c.compression_n[1], dp * bore_area(shock), 1e-9 * dp * bore_area(shock));
}

TEST(PredictCurve, BleedAreaIsClampedToThePistonRange) {
  const Piston piston = fox20();
  const VelocityGrid grid = default_velocity_grid();
  const auto with_bleed = [&](double bleed) {
    StackSetup st = fox20_stack(0.00005);
    st.bleed_area_m2 = bleed;
    return predict_curve(fox20_shock(), piston, st, grid);
  };
  // Bleed areas below the piston's minimum, including a negative one, and areas above its maximum
  // give the same bits as the nearest limit.
  expect_same_bits(with_bleed(1e-12), with_bleed(piston.bleed_area_min_m2));
  expect_same_bits(with_bleed(-1.0), with_bleed(piston.bleed_area_min_m2));
  expect_same_bits(with_bleed(1.0), with_bleed(piston.bleed_area_max_m2));
}

TEST(PredictCurve, SideWithNoFlowPathReachesTheTopOfTheBracket) {
  Piston piston = fox20();
  piston.bleed_area_min_m2 = 0.0;
  piston.bleed_area_max_m2 = 0.0;
  StackSetup stack = fox20_stack(0.0);
  stack.compression.shims.clear();
  stack.rebound.shims.clear();
  const ShockSetup shock = fox20_shock();
  // With zero bleed and no shims nothing can flow, so each side goes straight to the top of the
  // pressure bracket at both velocities.
  const DampingCurve c = predict_curve(shock, piston, stack, kTwoPoints);
  const double f_gas = stack.gas_pressure_pa * shaft_area(shock);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(c.compression_n[i], 1.024e8 * bore_area(shock) + f_gas);
    // Rebound acts on the annulus and the gas force is subtracted, the opposite sign to
    // compression.
    EXPECT_EQ(c.rebound_n[i], 1.024e8 * annulus_area(shock) - f_gas);
  }
}

TEST(PredictCurve, CompressionAndReboundAreBitwiseSymmetricWithoutAShaft) {
  ShockSetup shock = fox20_shock();
  shock.shaft_m = 0.0;
  shock.bypass_tubes = {{true, 1.5e-5, 0.0, 1.0}, {false, 1.5e-5, 0.0, 1.0}};
  StackSetup stack = fox20_stack(0.00005);
  // With no shaft, the annulus equals the bore and the gas force is zero. The same stack and an
  // equal tube on both sides mirror every input, so any difference between the two sides'
  // arithmetic would show up as differing bits.
  stack.rebound = stack.compression;
  stack.gas_pressure_pa = 2e6;  // acts on no shaft area
  Piston piston = fox20();
  piston.calibration = CalibrationParams{0.7, 1.2, 0.9, 1e5};
  const DampingCurve c = predict_curve(shock, piston, stack, fine_grid());
  for (std::size_t i = 0; i < c.compression_n.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.compression_n[i]), std::bit_cast<std::uint64_t>(c.rebound_n[i])) << i;
  }
}

TEST(PredictCurve, GridEdges) {
  const ShockSetup shock = fox20_shock();
  const StackSetup stack = fox20_stack(0.0);
  const DampingCurve empty = predict_curve(shock, fox20(), stack, VelocityGrid{});
  EXPECT_TRUE(empty.grid.points_mps.empty());
  EXPECT_TRUE(empty.compression_n.empty());
  EXPECT_TRUE(empty.rebound_n.empty());
  // The zones are filled in even when there are no points.
  EXPECT_EQ(empty.zones, standard_zones());

  // Standing still or moving backwards: only the gas force, on compression.
  const VelocityGrid still{{0.0, -0.3}};
  const DampingCurve c = predict_curve(shock, fox20(), stack, still);
  const double f_gas = stack.gas_pressure_pa * shaft_area(shock);
  EXPECT_EQ(c.compression_n, (std::vector<double>{f_gas, f_gas}));
  EXPECT_EQ(c.rebound_n, (std::vector<double>{0.0, 0.0}));
}

TEST(PredictCurve, BypassWindowAndStrokeFraction) {
  const VelocityGrid grid = default_velocity_grid();
  const auto curve = [&](std::vector<BypassTube> tubes, double fraction) {
    ShockSetup shock = fox20_shock();
    shock.bypass_tubes = std::move(tubes);
    return predict_curve_at(shock, fox20(), fox20_stack(0.00005), grid, fraction);
  };
  const DampingCurve none = curve({}, 0.5);
  // Both ends of the window are included.
  const DampingCurve point_window = curve({{true, 2e-5, 0.5, 0.5}}, 0.5);
  EXPECT_LT(point_window.compression_n.back(), none.compression_n.back());
  expect_same_bits(point_window, curve({{true, 2e-5, 0.2, 0.5}}, 0.5));
  // A reversed window is never open; a window that misses the fraction changes nothing.
  expect_same_bits(curve({{true, 2e-5, 0.6, 0.4}}, 0.5), none);
  expect_same_bits(curve({{true, 2e-5, 0.2, 0.6}}, 0.7), curve({}, 0.7));
  // A rebound tube adds no compression flow.
  const DampingCurve rebound_tube = curve({{false, 2e-5, 0.0, 1.0}}, 0.5);
  // Compared as values: the rebound tube leaves compression untouched but lowers the fastest
  // rebound force.
  EXPECT_EQ(rebound_tube.compression_n, none.compression_n);
  EXPECT_LT(rebound_tube.rebound_n.back(), none.rebound_n.back());
  // predict_curve is mid-stroke.
  ShockSetup shock = fox20_shock();
  shock.bypass_tubes = {{true, 2e-5, 0.2, 0.6}};
  // The compression tube open over 0.2-0.6 makes the mid-stroke default visible, so predict_curve
  // must match predict_curve_at 0.5 bit for bit.
  expect_same_bits(predict_curve(shock, fox20(), fox20_stack(0.00005), grid),
                   predict_curve_at(shock, fox20(), fox20_stack(0.00005), grid, 0.5));
}

TEST(PredictCurve, DegenerateStacksAndOffsets) {
  const VelocityGrid grid = fine_grid();
  const ShockSetup shock = fox20_shock();
  const auto curve = [&](const StackSetup& st, const Piston& p) { return predict_curve(shock, p, st, grid); };
  StackSetup shut = fox20_stack(0.0);
  shut.compression.shims.clear();
  shut.rebound.shims.clear();
  const DampingCurve shut_curve = curve(shut, fox20());

  // A gap of 0, a negative one or one that is not a number: single stage.
  StackSetup negative_gap = fox20_stack(-0.001);
  StackSetup nan_gap = fox20_stack(std::numeric_limits<double>::quiet_NaN());
  expect_same_bits(curve(negative_gap, fox20()), curve(fox20_stack(0.0), fox20()));
  expect_same_bits(curve(nan_gap, fox20()), curve(fox20_stack(0.0), fox20()));

  // Only clamp shims, or a face shim without a ring: the valve stays shut.
  StackSetup clamps = shut;
  clamps.compression.shims = {shim(0.0381, 0.0127, 0.000254, 3, ShimRole::clamp)};
  clamps.rebound.shims = {shim(0.03, 0.03, 0.000254, 1, ShimRole::face)};
  expect_same_bits(curve(clamps, fox20()), shut_curve);

  // A negative lift offset acts as 0; one beyond the top of the bracket keeps the valve shut.
  Piston negative = fox20();
  negative.calibration.stack_lift_offset_pa = -5e6;
  expect_same_bits(curve(fox20_stack(0.0), negative), curve(fox20_stack(0.0), fox20()));
  Piston huge = fox20();
  huge.calibration.stack_lift_offset_pa = 2e8;
  // 2e8 Pa is above the 1.024e8 Pa bracket top, so the stack never lifts and the curve matches the
  // shimless one.
  expect_same_bits(curve(fox20_stack(0.0), huge), shut_curve);
  // A moderate offset stiffens the curve only.
  Piston moderate = fox20();
  moderate.calibration.stack_lift_offset_pa = 5e5;
  const DampingCurve offset_curve = curve(fox20_stack(0.0), moderate);
  const DampingCurve plain = curve(fox20_stack(0.0), fox20());
  // Each compression force with the 5e5 Pa offset must lie between the plain curve and the fully
  // shut curve.
  for (std::size_t i = 0; i < grid.points_mps.size(); ++i) {
    EXPECT_GE(offset_curve.compression_n[i], plain.compression_n[i]);
    EXPECT_LE(offset_curve.compression_n[i], shut_curve.compression_n[i]);
  }
}

TEST(PistonModelError, BleedRangeMustBeAValidClampRange) {
  // Every built-in piston must pass the check.
  for (const Piston& p : default_pistons()) EXPECT_EQ(piston_model_error(p), std::nullopt) << p.id;

  Piston reversed = fox20();
  reversed.bleed_area_min_m2 = 2e-6;
  reversed.bleed_area_max_m2 = 1e-6;
  EXPECT_EQ(piston_model_error(reversed),
            std::optional<std::string>("piston fox-2.0 has a bleed area minimum above its maximum"));
  Piston not_a_number = fox20();
  not_a_number.bleed_area_max_m2 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(piston_model_error(not_a_number),
            std::optional<std::string>("piston fox-2.0 has a bleed area range that is not a number"));
  Piston equal = fox20();
  equal.bleed_area_min_m2 = equal.bleed_area_max_m2;
  // A minimum equal to the maximum is a valid range, which clamps the bleed to that single value.
  EXPECT_EQ(piston_model_error(equal), std::nullopt);

  // The model stays defined for such pistons: the stack's bleed area is used as given.
  Piston wide = fox20();
  wide.bleed_area_min_m2 = 0.0;
  wide.bleed_area_max_m2 = 1.0;
  const VelocityGrid grid = default_velocity_grid();
  // The wide [0, 1] range leaves the 1e-6 bleed unclamped, giving the reference that the reversed
  // and not-a-number pistons are compared against.
  const DampingCurve expected = predict_curve(fox20_shock(), wide, fox20_stack(0.0), grid);
  expect_same_bits(predict_curve(fox20_shock(), reversed, fox20_stack(0.0), grid), expected);
  expect_same_bits(predict_curve(fox20_shock(), not_a_number, fox20_stack(0.0), grid), expected);
}

}  // namespace
}  // namespace quenra

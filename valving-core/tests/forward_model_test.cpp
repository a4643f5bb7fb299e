#include "quenra/valving/physics/forward_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quenra/valving/curve.h"
#include "quenra/valving/physics/builtins.h"

namespace quenra {
namespace {

constexpr double kPi = 3.141592653589793;

Shim shim(double od, double id, double t, std::uint32_t count, ShimRole role) {
  return Shim{od, id, t, count, role};
}

Piston fox20() { return default_pistons().at(0); }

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
  st.crossover_gap_m = gap;
  return st;
}

const VelocityGrid kTwoPoints{{0.0254, 0.254}};

double shaft_area(const ShockSetup& s) { return kPi * ((s.shaft_m / 2) * (s.shaft_m / 2)); }
double bore_area(const ShockSetup& s) { return kPi * ((s.bore_m / 2) * (s.bore_m / 2)); }

// A reference value given to six significant figures.
void expect_six_figures(double actual, double expected) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * 5e-6) << "expected " << expected;
}

// A reference force given to two decimals.
void expect_force(double actual, double expected) {
  EXPECT_NEAR(actual, expected, 0.005) << "expected " << expected;
}

TEST(StackStiffness, WorkedExamples) {
  const StackSetup st = fox20_stack(0.0);
  ShimStack one;
  one.shims = {shim(0.04572, 0.0127, 0.000254, 1, ShimRole::face)};
  expect_six_figures(stack_stiffness(one, 0.0).stage1, 1.20941e10);

  const StackStiffness comp = stack_stiffness(st.compression, 0.0);
  expect_six_figures(comp.stage1, 3.62823e10);
  expect_six_figures(comp.stage2, 6.21966e10);
  const StackStiffness reb = stack_stiffness(st.rebound, 0.0);
  expect_six_figures(reb.stage1, 2.47687e10);
  EXPECT_EQ(reb.stage2, reb.stage1);
}

TEST(PredictCurve, WorkedExamples) {
  struct Case {
    const char* name;
    double gap;
    std::vector<BypassTube> tubes;
    double comp_slow, reb_slow, comp_fast, reb_fast;
  };
  const std::vector<Case> cases = {
      {"single stage", 0.0, {}, 1307.70, 419.04, 6795.87, 4007.51},
      {"crossover gap", 0.00005, {}, 1307.70, 419.04, 7890.81, 4007.51},
      {"compression tube open at mid-stroke", 0.00005, {{true, 2e-5, 0.2, 0.6}}, 286.33, 419.04,
       1439.17, 4007.51},
      {"rebound tube shut at mid-stroke", 0.00005, {{false, 2e-5, 0.0, 0.4}}, 1307.70, 419.04,
       7890.81, 4007.51},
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
  expect_six_figures(1.379e6 * shaft_area(fox20_shock()), 272.949);
}

}  // namespace
}  // namespace quenra

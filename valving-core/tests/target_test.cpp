#include "quenra/valving/physics/target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quenra/valving/curve.h"

namespace quenra {
namespace {

UseCase use_case(double rock, double trail, double whoops, double desert, double style) {
  UseCase u = default_use_case();
  u.terrain = TerrainMix{rock, trail, whoops, desert};
  u.driving_style = style;
  return u;
}

TEST(TargetConfig, FromUseCase) {
  const TargetConfig d = target_config_for_use_case(default_use_case());
  EXPECT_EQ(d.freq_band_hz.first, 1.0999999999999999);
  EXPECT_EQ(d.freq_band_hz.second, 1.5250000000000001);
  EXPECT_EQ(d.zeta_comp, 0.34800000000000003);
  EXPECT_EQ(d.zeta_rebound, 0.5336000000000001);

  // No weight, or only negative ones, is four equal weights.
  EXPECT_EQ(target_config_for_use_case(use_case(0, 0, 0, 0, 0.4)), d);
  EXPECT_EQ(target_config_for_use_case(use_case(-1, -1, 0, -3, 0.4)), d);
  EXPECT_EQ(target_config_for_use_case(use_case(7, 7, 7, 7, 0.4)), d);

  // Only rock crawl, a style beyond 1 counts as 1.
  const TargetConfig rock = target_config_for_use_case(use_case(2, 0, -1, 0, 2.0));
  EXPECT_EQ(rock.freq_band_hz.first, 0.9);
  EXPECT_EQ(rock.freq_band_hz.second, 1.3);
  EXPECT_DOUBLE_EQ(rock.zeta_comp, 0.49);
  EXPECT_DOUBLE_EQ(rock.zeta_rebound, 0.7);

  // Desert with a negative style: factor 1, and the band does not depend on the style.
  const TargetConfig desert = target_config_for_use_case(use_case(0, 0, 0, 1, -5));
  EXPECT_EQ(desert.zeta_comp, 0.25);
  EXPECT_EQ(desert.zeta_rebound, 0.42);
  EXPECT_EQ(desert.freq_band_hz, (std::pair<double, double>{1.3, 1.8}));
  EXPECT_EQ(target_config_for_use_case(use_case(0, 0, 0, 1, 1)).freq_band_hz, desert.freq_band_hz);

  // Half whoops, half trail: the weighted columns.
  const TargetConfig mix = target_config_for_use_case(use_case(0, 1, 1, 0, 0));
  EXPECT_DOUBLE_EQ(mix.freq_band_hz.first, 1.1);
  EXPECT_DOUBLE_EQ(mix.freq_band_hz.second, 1.5);
  EXPECT_DOUBLE_EQ(mix.zeta_comp, 0.30);
  EXPECT_DOUBLE_EQ(mix.zeta_rebound, 0.46);
}

Vehicle vehicle(MassEntry mass, std::vector<AddedLoadItem> loads = {}) {
  Vehicle v;
  // Moved in, not assigned from the literal: GCC 12 at -O3 takes that for an overlapping copy.
  v.id = std::string("v");
  v.mass = mass;
  v.added_load = std::move(loads);
  return v;
}

TEST(CornerMass, PerCornerAndAxleSplitWithAddedLoads) {
  MassPerCorner per;
  per.corners = {CornerMass{510, 50}, CornerMass{520, 51}, CornerMass{430, 60}, CornerMass{440, 61}};
  const Vehicle v = vehicle(per);
  EXPECT_EQ(corner_mass(v, Corner::FrontLeft), (CornerMass{510, 50}));
  EXPECT_EQ(corner_mass(v, Corner::FrontRight), (CornerMass{520, 51}));
  EXPECT_EQ(corner_mass(v, Corner::RearLeft), (CornerMass{430, 60}));
  EXPECT_EQ(corner_mass(v, Corner::RearRight), (CornerMass{440, 61}));

  // Halved axle totals; the unsprung mass is per corner and not halved.
  const MassAxleSplit axle{1000, 800, 55, 65};
  const Vehicle a = vehicle(axle);
  EXPECT_EQ(corner_mass(a, Corner::FrontRight), (CornerMass{500, 55}));
  EXPECT_EQ(corner_mass(a, Corner::RearLeft), (CornerMass{400, 65}));

  // 100 kg on the front axle, all right.
  const Vehicle loaded = vehicle(axle, {AddedLoadItem{"winch", 100, 0.0, 1.0}});
  EXPECT_EQ(corner_mass(loaded, Corner::FrontLeft), (CornerMass{500, 55}));
  EXPECT_EQ(corner_mass(loaded, Corner::FrontRight), (CornerMass{600, 55}));
  EXPECT_EQ(corner_mass(loaded, Corner::RearRight), (CornerMass{400, 65}));

  // Position 1.5 counts as 1 (all rear), bias -3 as -1 (all left); loads add up in order.
  const Vehicle clamped = vehicle(axle, {AddedLoadItem{"spare", 40, 1.5, -3.0}, AddedLoadItem{"fuel", 80, 0.25, 0.5}});
  // fuel: front 60, rear 20; left gets 0.25 of each, right 0.75.
  EXPECT_EQ(corner_mass(clamped, Corner::FrontLeft), (CornerMass{500 + 15, 55}));
  EXPECT_EQ(corner_mass(clamped, Corner::FrontRight), (CornerMass{500 + 45, 55}));
  EXPECT_EQ(corner_mass(clamped, Corner::RearLeft), (CornerMass{400 + 40 + 5, 65}));
  EXPECT_EQ(corner_mass(clamped, Corner::RearRight), (CornerMass{400 + 15, 65}));
}

ShockSetup shock(MotionRatioInput ratio, SpringConfig spring, double stroke = 0.3) {
  ShockSetup s;
  s.bore_m = 0.0635;
  s.shaft_m = 0.022225;
  s.stroke_m = stroke;
  s.motion_ratio = ratio;
  s.spring = spring;
  return s;
}

const TargetConfig kConfig{0.3, 0.45, {1.0, 1.4}};
const VelocityGrid kGrid{{0.0254, 0.254, 0.5}};

TEST(CornerTarget, WorkedExample) {
  const CornerTarget t =
      compute_corner_target(500, 50, shock(MotionRatioDirect{1.5}, SpringSingle{50000}), kConfig, kGrid);
  EXPECT_EQ(t.sprung_kg, 450.0);
  EXPECT_NEAR(t.wheel_rate_n_per_m, 22222.22, 0.005);
  EXPECT_NEAR(t.natural_freq_hz, 1.1184, 5e-5);
  EXPECT_NEAR(t.critical_damping_wheel, 6324.56, 0.005);
  EXPECT_NEAR(t.shaft_damping_comp, 4269.07, 0.005);
  EXPECT_NEAR(t.shaft_damping_rebound, 4269.07 * 1.5, 0.01);
  EXPECT_EQ(t.spring_fit, SpringFit::Ok);
  EXPECT_NEAR(t.preload_force_n, 4412.99, 0.005);
  EXPECT_NEAR(t.static_shock_sag_m, 0.13239, 5e-6);
  EXPECT_EQ(t.ride_height_m, 0.3 - t.static_shock_sag_m);
  EXPECT_EQ(t.target_curve.grid, kGrid);
  EXPECT_EQ(t.target_curve.zones, standard_zones());
  ASSERT_EQ(t.target_curve.compression_n.size(), 3u);
  ASSERT_EQ(t.target_curve.rebound_n.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.target_curve.compression_n[i], kGrid.points_mps[i] * t.shaft_damping_comp);
    EXPECT_EQ(t.target_curve.rebound_n[i], kGrid.points_mps[i] * t.shaft_damping_rebound);
  }
}

TEST(CornerTarget, SpringFitAgainstTheBand) {
  // Wheel rate k on 450 kg with ratio 1: f = sqrt(k / 450) / 2 pi.
  const auto fit = [](double rate) {
    return compute_corner_target(500, 50, shock(MotionRatioDirect{1.0}, SpringSingle{rate}), kConfig, kGrid).spring_fit;
  };
  EXPECT_EQ(fit(10000), SpringFit::TooSoft);   // 0.75 Hz
  EXPECT_EQ(fit(25000), SpringFit::Ok);        // 1.19 Hz
  EXPECT_EQ(fit(60000), SpringFit::TooStiff);  // 1.84 Hz
}

TEST(CornerTarget, ImpossibleInputsGiveZeros) {
  // Unsprung mass above the total.
  const CornerTarget none =
      compute_corner_target(40, 50, shock(MotionRatioDirect{1.5}, SpringSingle{50000}, 0.25), kConfig, kGrid);
  EXPECT_EQ(none.sprung_kg, 0.0);
  EXPECT_EQ(none.natural_freq_hz, 0.0);
  EXPECT_EQ(none.spring_fit, SpringFit::Ok);
  EXPECT_EQ(none.critical_damping_wheel, 0.0);
  EXPECT_EQ(none.shaft_damping_comp, 0.0);
  EXPECT_EQ(none.preload_force_n, 0.0);
  EXPECT_EQ(none.static_shock_sag_m, 0.0);
  EXPECT_EQ(none.ride_height_m, 0.25);
  EXPECT_EQ(none.target_curve.compression_n, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(none.target_curve.rebound_n, (std::vector<double>{0, 0, 0}));

  // No spring rate.
  const CornerTarget soft =
      compute_corner_target(500, 50, shock(MotionRatioDirect{1.5}, SpringSingle{0}), kConfig, kGrid);
  EXPECT_EQ(soft.wheel_rate_n_per_m, 0.0);
  EXPECT_EQ(soft.natural_freq_hz, 0.0);
  EXPECT_EQ(soft.spring_fit, SpringFit::Ok);
  EXPECT_EQ(soft.static_shock_sag_m, 0.0);
  EXPECT_EQ(soft.target_curve.compression_n, (std::vector<double>{0, 0, 0}));

  // A sag beyond the stroke leaves no ride height.
  const CornerTarget deep =
      compute_corner_target(500, 50, shock(MotionRatioDirect{1.0}, SpringSingle{1000}, 0.3), kConfig, kGrid);
  EXPECT_EQ(deep.ride_height_m, 0.0);

  // A ratio of 0 or one that is not a number counts as 0.001.
  const CornerTarget tiny =
      compute_corner_target(500, 50, shock(MotionRatioDirect{0.0}, SpringSingle{1}), kConfig, kGrid);
  EXPECT_DOUBLE_EQ(tiny.wheel_rate_n_per_m, 1e6);
  const CornerTarget nan_ratio = compute_corner_target(
      500, 50, shock(MotionRatioDirect{std::numeric_limits<double>::quiet_NaN()}, SpringSingle{1}), kConfig, kGrid);
  EXPECT_EQ(nan_ratio.wheel_rate_n_per_m, tiny.wheel_rate_n_per_m);
}

TEST(CornerTarget, SpringRatesAndMotionRatios) {
  // The wheel rate with a ratio of 1 is the spring rate.
  const auto rate = [](SpringConfig spring, MotionRatioInput ratio = MotionRatioDirect{1.0}) {
    return compute_corner_target(500, 50, shock(ratio, spring), kConfig, kGrid).wheel_rate_n_per_m;
  };
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(rate(SpringDualRate{0, 40000, 0.05}), 40000.0);
  EXPECT_EQ(rate(SpringDualRate{30000, -1, 0.05}), 30000.0);
  EXPECT_EQ(rate(SpringDualRate{20000, 20000, 0.05}), 10000.0);
  EXPECT_EQ(rate(SpringTriple{{-5, 30000, 0, 60000}, {0.05}}), 20000.0);
  EXPECT_EQ(rate(SpringTriple{{0, -2, 30000}, {}}), 30000.0);
  EXPECT_EQ(rate(SpringTriple{{}, {}}), inf);

  // No rates at all: infinite figures, too stiff, no sag.
  const CornerTarget rigid =
      compute_corner_target(500, 50, shock(MotionRatioDirect{1.0}, SpringTriple{}), kConfig, kGrid);
  EXPECT_EQ(rigid.natural_freq_hz, inf);
  EXPECT_EQ(rigid.critical_damping_wheel, inf);
  EXPECT_EQ(rigid.shaft_damping_comp, inf);
  EXPECT_EQ(rigid.spring_fit, SpringFit::TooStiff);
  EXPECT_EQ(rigid.static_shock_sag_m, 0.0);
  // ... and with no sprung mass either, zeros rather than values that are not numbers.
  const CornerTarget empty =
      compute_corner_target(50, 50, shock(MotionRatioDirect{1.0}, SpringTriple{}), kConfig, kGrid);
  EXPECT_EQ(empty.natural_freq_hz, 0.0);
  EXPECT_EQ(empty.critical_damping_wheel, 0.0);

  // An Angle ratio of geometry 1 at 60 degrees is 2: the wheel rate is a quarter of the spring's.
  EXPECT_DOUBLE_EQ(rate(SpringSingle{40000}, MotionRatioAngle{1.0, 60.0}), 10000.0);
}

}  // namespace
}  // namespace quenra

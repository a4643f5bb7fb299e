/*
 * Pins the curve utilities: the default velocity grid and zone edges as inch products, and the
 * use-case grid, which scales its upper points by terrain and motion ratio. It also covers
 * rms_difference, which compares two curves over the shortest of all their lists, and
 * curve_length_error, which names force lists shorter than the grid. Small helpers build use cases
 * and linear curves for the cases.
 */
#include "quenra/valving/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quenra {
namespace {

// Inch values turned into m/s the way the grids hold them: the product with 0.0254.
std::vector<double> metres(std::vector<double> ips) {
  // Multiplying here, rather than writing metre literals, makes the expected values equal the
  // library's to the bit.
  for (double& v : ips) v *= 0.0254;
  return ips;
}

UseCase terrain(double rock, double trail, double whoops, double desert) {
  UseCase u = default_use_case();
  u.terrain = TerrainMix{rock, trail, whoops, desert};
  return u;
}

TEST(VelocityGrid, DefaultGridIsTheEightProducts) {
  // These are 1, 2, 3, 5, 10, 15, 20 and 25 inches per second.
  EXPECT_EQ(default_velocity_grid().points_mps,
            (std::vector<double>{0.0254, 0.0508, 0.07619999999999999, 0.127, 0.254, 0.381, 0.508, 0.635}));
}

TEST(VelocityGrid, StandardZonesAreTheInchProducts) {
  const ZoneBoundaries z = standard_zones();
  // These are 2.5, 8, 4 and 10 inches per second.
  EXPECT_EQ(z.low_speed_max_mps, 0.0635);
  EXPECT_EQ(z.knee_mps, 0.2032);
  EXPECT_EQ(z.reb_low_speed_max_mps, 0.1016);
  EXPECT_EQ(z.reb_knee_mps, 0.254);
}

TEST(VelocityGrid, UseCaseGrids) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    UseCase use_case;
    double ratio;
    std::vector<double> ips;
  };
  // The first four points never change. The desert top scales inversely with the ratio: 30 at
  // ratio 2 and 60000 at the floored 0.001, hence 60 at ratio 1. Ratios of 0, below 0 or NaN all
  // count as 0.001. Weights that count as nothing fall back to the equal mix.
  const std::vector<Case> cases = {
      {"no weight", terrain(0, 0, 0, 0), 1.0, {1, 2, 3, 5, 12.9, 19.35, 25.8, 32.25}},
      {"negative and NaN weights", terrain(-1, -2, nan, -0.5), 1.0, {1, 2, 3, 5, 12.9, 19.35, 25.8, 32.25}},
      {"four equal weights", terrain(1, 1, 1, 1), 1.0, {1, 2, 3, 5, 12.9, 19.35, 25.8, 32.25}},
      {"rock crawl, top raised to 12", terrain(1, 0, 0, 0), 1.0, {1, 2, 3, 5, 6, 7.2, 9.6, 12}},
      {"desert, ratio 2", terrain(0, 0, 0, 3), 2.0, {1, 2, 3, 5, 12, 18, 24, 30}},
      {"ratio 0 counts as 0.001", terrain(0, 0, 0, 1), 0.0, {1, 2, 3, 5, 0.4 * 60000, 0.6 * 60000, 0.8 * 60000, 60000}},
      {"negative ratio", terrain(0, 1, 0, 0), -3.0, {1, 2, 3, 5, 0.4 * 18000, 0.6 * 18000, 0.8 * 18000, 18000}},
      {"NaN ratio", terrain(1, 0, 0, 0), nan, {1, 2, 3, 5, 0.4 * 6000, 0.6 * 6000, 0.8 * 6000, 6000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VelocityGrid g = velocity_grid_for_use_case(c.use_case, c.ratio);
    ASSERT_EQ(g.points_mps.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
      // EXPECT_DOUBLE_EQ allows a few units in the last place for the scaled points; the check
      // below holds the first four points to the bit.
      EXPECT_DOUBLE_EQ(g.points_mps[i], c.ips[i] * 0.0254) << i;
    }
    // The first four points are those of the default grid, to the bit.
    EXPECT_EQ(std::vector<double>(g.points_mps.begin(), g.points_mps.begin() + 4), metres({1, 2, 3, 5}));
  }
  // The driving style and the tire play no part.
  UseCase styled = terrain(1, 2, 3, 4);
  const VelocityGrid plain = velocity_grid_for_use_case(styled, 1.3);
  styled.driving_style = 1.0;
  styled.tire = Tire{1.2, 10, 20};
  EXPECT_EQ(velocity_grid_for_use_case(styled, 1.3), plain);
}

DampingCurve curve(std::size_t points, double comp, double reb) {
  DampingCurve c;
  for (std::size_t i = 0; i < points; ++i) {
    // Point i lies at 0.1 (i + 1) m/s with forces growing by the same factor, so curves of
    // different lengths share their leading points.
    c.grid.points_mps.push_back(0.1 * static_cast<double>(i + 1));
    c.compression_n.push_back(comp * static_cast<double>(i + 1));
    c.rebound_n.push_back(reb * static_cast<double>(i + 1));
  }
  c.zones = standard_zones();
  return c;
}

TEST(RmsDifference, Cases) {
  EXPECT_EQ(rms_difference(curve(0, 1, 1), curve(0, 5, 5)), 0.0);
  // An empty curve leaves nothing to compare, giving 0 even against an eight-point curve.
  EXPECT_EQ(rms_difference(curve(0, 1, 1), curve(8, 5, 5)), 0.0);
  EXPECT_EQ(rms_difference(curve(8, 100, 50), curve(8, 100, 50)), 0.0);

  DampingCurve shifted = curve(8, 100, 50);
  for (double& f : shifted.compression_n) f += 10.0;
  // Only compression moves, by 10 N at all 8 points: 8 squares of 100 over 16 compared values
  // average 50, so the result is about 7.0711.
  EXPECT_NEAR(rms_difference(curve(8, 100, 50), shifted), std::sqrt(100.0 / 2.0), 1e-12);
  EXPECT_NEAR(rms_difference(curve(8, 100, 50), shifted), 7.0711, 5e-5);

  // Grids of 8 and 5 points compare over the first 5; the comparison is symmetric.
  DampingCurve five = curve(5, 100, 50);
  five.rebound_n[4] += 20.0;
  DampingCurve eight = curve(8, 100, 50);
  eight.compression_n[7] = 1e9;  // beyond the shorter grid: not compared
  // Five points on two sides give 10 values. One of them differs by 20, so the mean square is 400
  // over 10.
  const double expected = std::sqrt(400.0 / 10.0);
  EXPECT_DOUBLE_EQ(rms_difference(five, eight), expected);
  EXPECT_DOUBLE_EQ(rms_difference(eight, five), expected);
}

TEST(RmsDifference, ShortForceArraysAreComparedOverTheValuesTheyHold) {
  // A measured curve from outside may hold fewer forces than grid points: never read past them.
  DampingCurve measured = curve(8, 100, 50);
  measured.rebound_n.resize(3);
  DampingCurve target = curve(8, 100, 50);
  target.compression_n[2] += 6.0;
  target.compression_n[5] += 1000.0;  // point 5 lies beyond the measured rebound values
  // Three rebound values limit the comparison to three points, six values in all. Only the 6 N at
  // point 2 differs, so the result is sqrt(36 / 6).
  EXPECT_DOUBLE_EQ(rms_difference(measured, target), std::sqrt(36.0 / 6.0));
  EXPECT_DOUBLE_EQ(rms_difference(target, measured), std::sqrt(36.0 / 6.0));
  measured.compression_n.clear();
  EXPECT_EQ(rms_difference(measured, target), 0.0);
}

TEST(CurveLengthError, NamesTheShortArrays) {
  EXPECT_EQ(curve_length_error(curve(8, 1, 1)), std::nullopt);
  EXPECT_EQ(curve_length_error(DampingCurve{}), std::nullopt);
  DampingCurve longer = curve(3, 1, 1);
  longer.rebound_n.push_back(9.0);  // extra values are not read
  // Lists longer than the grid pass; only shorter ones are named, with all three counts.
  EXPECT_EQ(curve_length_error(longer), std::nullopt);

  DampingCurve short_rebound = curve(8, 1, 1);
  short_rebound.rebound_n.resize(5);
  EXPECT_EQ(curve_length_error(short_rebound),
            std::optional<std::string>("curve has 8 compression and 5 rebound values for 8 "
                                       "velocity points"));
  DampingCurve short_compression = curve(4, 1, 1);
  short_compression.compression_n.clear();
  EXPECT_EQ(curve_length_error(short_compression),
            std::optional<std::string>("curve has 0 compression and 4 rebound values for 4 "
                                       "velocity points"));
}

}  // namespace
}  // namespace quenra

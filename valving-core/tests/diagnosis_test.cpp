/*
 * Checks diagnose_zones, which compares a measured DampingCurve with a target over a velocity grid
 * and returns one Finding per damping zone plus an overall on_target flag. Most cases go through
 * diagnose_with, which fixes a flat 1000 N target on a two-point grid so that each of the four
 * zones holds exactly one point. Each test then moves measured values and checks the zone order,
 * direction, mean misses and the advice text with its rounded percentage. Other tests cover
 * near-zero targets, missing data, zone limits taken from the target, and a uniformly scaled
 * curve.
 */
#include "quenra/valving/physics/diagnosis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenra {
namespace {

// Zone limits in m/s, in the order the zone test relies on: compression low-speed, compression
// high-speed, rebound low-speed, rebound high-speed. That is 2.5, 8, 4 and 10 in/s (0.0635 /
// 0.0254 = 2.5).
const ZoneBoundaries kStandardZones{0.0635, 0.2032, 0.1016, 0.254};

DampingCurve curve(std::vector<double> grid, std::vector<double> comp, std::vector<double> reb) {
  return DampingCurve{VelocityGrid{std::move(grid)}, std::move(comp), std::move(reb), kStandardZones};
}

// One low-speed point (0.0254 m/s) and one high-speed point (0.3 m/s) per side, target 1000 N
// everywhere, so each zone holds exactly one point and the miss is measured / 1000 - 1.
const std::vector<double> kTwoPoints{0.0254, 0.3};

// With the standard limits, 0.0254 m/s is at or below both low-speed limits and 0.3 m/s is above
// both high-speed limits. So compression index 0 is LSC, compression 1 is HSC, rebound 0 is LSR
// and rebound 1 is HSR.
Diagnosis diagnose_with(std::vector<double> comp, std::vector<double> reb) {
  const DampingCurve target = curve(kTwoPoints, {1000.0, 1000.0}, {1000.0, 1000.0});
  return diagnose_zones(curve(kTwoPoints, std::move(comp), std::move(reb)), target, VelocityGrid{kTwoPoints});
}

TEST(DiagnoseZones, AdviceTextsPerZoneAndDirection) {
  struct Case {
    std::size_t zone_index;
    double measured;
    FindingDirection direction;
    const char* text;
  };
  // The arrow is U+2192 in UTF-8.
  const std::vector<Case> cases = {
      {0, 880.0, FindingDirection::Under,
       "LSC compression 12% under target \xE2\x86\x92 close the compression bleed (or add a thin "
       "~0.15mm low-speed face shim)"},
      {0, 1200.0, FindingDirection::Over,
       "LSC compression 20% over target \xE2\x86\x92 open the compression bleed (or remove a thin "
       "low-speed shim)"},
      {1, 700.0, FindingDirection::Under,
       "HSC compression 30% under target \xE2\x86\x92 stiffen the compression stack: add a ~0.20mm "
       "face shim, raise face count, or step up an OD"},
      {1, 1125.0, FindingDirection::Over,
       "HSC compression 13% over target (harsh) \xE2\x86\x92 soften the compression stack: drop a "
       "face shim, go thinner, or split the stack (add a crossover gap)"},
      {2, 876.0, FindingDirection::Under,
       "LSR rebound 12% under target \xE2\x86\x92 close the rebound bleed (or add a thin ~0.15mm "
       "low-speed face shim)"},
      {2, 1124.0, FindingDirection::Over,
       "LSR rebound 12% over target \xE2\x86\x92 open the rebound bleed (or remove a thin low-speed "
       "shim)"},
      {3, 940.0, FindingDirection::Under,
       "HSR rebound 6% under target \xE2\x86\x92 stiffen the rebound stack: add a ~0.20mm face shim, "
       "raise face count, or step up an OD"},
      {3, 4000.0, FindingDirection::Over,
       "HSR rebound 300% over target (harsh) \xE2\x86\x92 soften the rebound stack: drop a face "
       "shim, go thinner, or split the stack (add a crossover gap)"},
      {0, 1050.0, FindingDirection::OnTarget, "LSC compression: on target"},
      {1, 950.0, FindingDirection::OnTarget, "HSC compression: on target"},
      {2, 1000.0, FindingDirection::OnTarget, "LSR rebound: on target"},
      {3, 1050.0, FindingDirection::OnTarget, "HSR rebound: on target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // All four points start at the 1000 N target and exactly one is then moved. Zones 0 and 1 edit
    // compression and zones 2 and 3 edit rebound; zone_index % 2 picks the low-speed (0) or
    // high-speed (1) point, so zone 3 sets reb[1].
    std::vector<double> comp{1000.0, 1000.0};
    std::vector<double> reb{1000.0, 1000.0};
    (c.zone_index < 2 ? comp : reb)[c.zone_index % 2] = c.measured;
    const Diagnosis d = diagnose_with(comp, reb);
    ASSERT_EQ(d.findings.size(), 4u);
    // Findings come in zone order, with each index equal to its DampingZone value, so
    // findings[zone_index] is the zone that was moved.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(d.findings[i].zone, static_cast<DampingZone>(i));
    const Finding& f = d.findings[c.zone_index];
    EXPECT_EQ(f.direction, c.direction);
    // The percentage is the size of the relative miss, so 880 N reads 12% under. A miss of exactly
    // 5% (950 or 1050 N) still counts as OnTarget, while 6% (940 N) is Under.
    EXPECT_EQ(f.recommendation, c.text);
    EXPECT_DOUBLE_EQ(f.mean_delta_n, c.measured - 1000.0);
    EXPECT_DOUBLE_EQ(f.mean_relative, (c.measured - 1000.0) / 1000.0);
    EXPECT_EQ(d.on_target, c.direction == FindingDirection::OnTarget);
  }
}

TEST(DiagnoseZones, PercentagesRoundHalvesAwayFromZero) {
  struct Case {
    double measured;
    const char* percent;
  };
  // A miss of 12.5% rounds up to 13% for both 1125 N and 875 N, and 5.5% rounds to 6%, while 12.4%
  // rounds down. An enormous miss prints as the largest 64-bit signed integer.
  for (const Case& c : std::vector<Case>{{1125.0, "13%"},
                                         {1124.0, "12%"},
                                         {875.0, "13%"},
                                         {876.0, "12%"},
                                         {1055.0, "6%"},
                                         {1e300, "9223372036854775807%"}}) {
    SCOPED_TRACE(c.measured);
    const Diagnosis d = diagnose_with({c.measured, 1000.0}, {1000.0, 1000.0});
    const std::string& text = d.findings[0].recommendation;
    // The LSC text begins with "LSC compression " (16 characters), so this substring runs from the
    // first digit up to and including the '%' sign.
    EXPECT_EQ(text.substr(16, text.find('%') + 1 - 16), c.percent) << text;
  }
}

// Targets of 1e-7 N and -1e-6 N at the low-speed points are too close to zero to divide by. The
// relative miss is reported as 0 and the zone as OnTarget, while mean_delta_n still carries the
// roughly 500 N absolute difference.
TEST(DiagnoseZones, ATargetNearZeroIsOnTargetWhateverTheMeasurement) {
  const DampingCurve target = curve(kTwoPoints, {1e-7, 1000.0}, {-1e-6, 1000.0});
  const Diagnosis d =
      diagnose_zones(curve(kTwoPoints, {500.0, 1000.0}, {500.0, 1000.0}), target, VelocityGrid{kTwoPoints});
  ASSERT_EQ(d.findings.size(), 4u);
  for (const std::size_t i : {0u, 2u}) {
    EXPECT_EQ(d.findings[i].direction, FindingDirection::OnTarget);
    EXPECT_EQ(d.findings[i].mean_relative, 0.0);
    EXPECT_NEAR(d.findings[i].mean_delta_n, 500.0, 1e-5);
  }
  EXPECT_TRUE(d.on_target);
}

TEST(DiagnoseZones, UncoveredPointsAndEmptyZonesAreLeftOut) {
  const DampingCurve target = curve(kTwoPoints, {1000.0, 1000.0}, {1000.0, 1000.0});
  // Rebound not measured at all, compression only at the first point.
  const Diagnosis no_rebound = diagnose_zones(curve(kTwoPoints, {800.0}, {}), target, VelocityGrid{kTwoPoints});
  // A point counts only where both curves have a value. The single compression value lands in LSC
  // (800 N, Under); HSC has no measured point and rebound has none, so those three zones are
  // dropped rather than reported.
  ASSERT_EQ(no_rebound.findings.size(), 1u);
  EXPECT_EQ(no_rebound.findings[0].zone, DampingZone::LowSpeedComp);
  EXPECT_EQ(no_rebound.findings[0].direction, FindingDirection::Under);
  EXPECT_FALSE(no_rebound.on_target);

  // A target shorter than the grid is read only where it has values.
  const Diagnosis short_target = diagnose_zones(curve(kTwoPoints, {1000.0, 2000.0}, {1000.0, 2000.0}),
                                                curve(kTwoPoints, {1000.0}, {1000.0}), VelocityGrid{kTwoPoints});
  // The target has only the first point of each side, so the 2000 N high-speed values are never
  // compared and only LSC and LSR appear.
  ASSERT_EQ(short_target.findings.size(), 2u);
  EXPECT_EQ(short_target.findings[1].zone, DampingZone::LowSpeedRebound);
  EXPECT_TRUE(short_target.on_target);

  const Diagnosis empty = diagnose_zones(curve({}, {}, {}), curve({}, {}, {}), VelocityGrid{});
  EXPECT_TRUE(empty.findings.empty());
  // A diagnosis with no findings at all still reports on_target.
  EXPECT_TRUE(empty.on_target);
}

TEST(DiagnoseZones, ZoneLimitsComeFromTheTargetAndSkipTheMidRange) {
  // Default grid, 1..25 in/s. Compression: low-speed at or below 2.5 in/s (1, 2), high-speed
  // above 8 in/s (10..25). Rebound: low-speed at or below 4 in/s (1, 2, 3), high-speed above
  // 10 in/s (15..25). The mid-range points are wildly off but judged by no zone.
  const std::vector<double> grid{0.0254, 0.0508, 0.07619999999999999, 0.127, 0.254, 0.381, 0.508, 0.635};
  const DampingCurve target = curve(grid, std::vector<double>(8, 1000.0), std::vector<double>(8, 1000.0));
  DampingCurve measured = target;
  // Indices 2 and 3 are 3 and 5 in/s, which lie between the two compression limits.
  measured.compression_n[2] = measured.compression_n[3] = 5000.0;
  // Indices 3 and 4 are 5 and 10 in/s. 10 in/s is not above the rebound high-speed limit, so both
  // points sit in the rebound mid-range.
  measured.rebound_n[3] = measured.rebound_n[4] = 5000.0;
  measured.zones = ZoneBoundaries{};  // the measured curve's own limits are not used
  const Diagnosis d = diagnose_zones(measured, target, VelocityGrid{grid});
  ASSERT_EQ(d.findings.size(), 4u);
  // Every zone still holds points that match exactly, so the 5000 N mid-range values leave the
  // result on target.
  EXPECT_TRUE(d.on_target);

  // Moving a point just across a limit moves it into the zone.
  measured.compression_n[1] = 2000.0;  // 2 in/s, inside LSC
  measured.rebound_n[5] = 2000.0;      // 15 in/s, inside HSR
  const Diagnosis moved = diagnose_zones(measured, target, VelocityGrid{grid});
  EXPECT_EQ(moved.findings[0].direction, FindingDirection::Over);
  EXPECT_DOUBLE_EQ(moved.findings[0].mean_delta_n, 500.0);  // (0 + 1000) / 2 points
  EXPECT_EQ(moved.findings[3].direction, FindingDirection::Over);
  // HSR holds 15, 20 and 25 in/s, so a single 1000 N miss averages to 1000 / 3.
  EXPECT_DOUBLE_EQ(moved.findings[3].mean_delta_n, 1000.0 / 3.0);
  EXPECT_EQ(moved.findings[1].direction, FindingDirection::OnTarget);
  EXPECT_EQ(moved.findings[2].direction, FindingDirection::OnTarget);
}

TEST(DiagnoseZones, AScaledTargetGivesThatRelativeMissInEveryZone) {
  const std::vector<double> grid{0.0254, 0.0508, 0.07619999999999999, 0.127, 0.254, 0.381, 0.508, 0.635};
  const DampingCurve target = curve(grid, {310.0, 455.0, 610.0, 900.0, 1500.0, 2100.0, 2600.0, 3000.0},
                                    {250.0, 420.0, 580.0, 870.0, 1400.0, 1900.0, 2400.0, 2800.0});
  // Scaling by 1 + x gives a relative miss of x at every point and in every zone. -0.06 and 0.07
  // fall outside the 5% band; -0.01, 0 and 0.03 fall inside it.
  for (const double x : {-0.4, -0.06, -0.01, 0.0, 0.03, 0.07, 0.5}) {
    SCOPED_TRACE(x);
    DampingCurve measured = target;
    for (double& f : measured.compression_n) f *= 1.0 + x;
    for (double& f : measured.rebound_n) f *= 1.0 + x;
    const Diagnosis d = diagnose_zones(measured, target, VelocityGrid{grid});
    ASSERT_EQ(d.findings.size(), 4u);
    const FindingDirection expected = x < -0.05  ? FindingDirection::Under
                                      : x > 0.05 ? FindingDirection::Over
                                                 : FindingDirection::OnTarget;
    for (const Finding& f : d.findings) {
      EXPECT_NEAR(f.mean_relative, x, 1e-12);
      EXPECT_EQ(f.direction, expected);
    }
    EXPECT_EQ(d.on_target, expected == FindingDirection::OnTarget);
  }
}

}  // namespace
}  // namespace quenra

/*
 * Tests the inverse search that, given a target damping curve, picks a compression stack, a
 * rebound stack and a bleed area from a family of candidate stacks. family_member builds a
 * candidate from InverseConfig option indices. Most tests run the forward model (predict_curve_at)
 * on a known member to make a target, then check that suggest_stack finds that member with zero
 * miss. free_target gives a curve that no member reproduces, so the reported prediction, rms and
 * worst regions can be checked against the model. Refused inputs are checked through the text that
 * fault_text returns for the call.
 */
#include "quenra/valving/physics/inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fox20_fixture.h"
#include "quenra/valving/curve.h"
#include "quenra/valving/fault.h"
#include "quenra/valving/physics/builtins.h"
#include "quenra/valving/physics/forward_model.h"

namespace quenra {
namespace {

using fox20::fault_text;

// The member of the search family with these option indices.
std::vector<Shim> family_member(const InverseConfig& c, std::size_t od, std::size_t t, std::uint32_t count) {
  // od picks the face shim OD and t picks its thickness. The clamp shim is always 0.7 of the
  // smallest OD option and never thinner than 0.0002 m. With t = 0 (0.0001524 m) the clamp is
  // 0.0002 m thick, as SmallGridsAndDegenerateRanges checks.
  const double thickness = c.thickness_options_m[t];
  return {Shim{c.od_options_m[od], 0.0127, thickness, count, ShimRole::face},
          Shim{0.7 * c.od_options_m[0], 0.0127, std::max(thickness, 0.0002), 1, ShimRole::clamp}};
}

// A target that is no member of the family: a linear-ish curve on the grid.
DampingCurve free_target(const VelocityGrid& grid) {
  DampingCurve t;
  t.grid = grid;
  t.zones = standard_zones();
  for (const double v : grid.points_mps) {
    // Both sides are affine in velocity, for example at 0.254 m/s: compression 400 + 2286 = 2686 N
    // and rebound 200 + 3556 = 3756 N.
    t.compression_n.push_back(400.0 + 9000.0 * v);
    t.rebound_n.push_back(200.0 + 14000.0 * v);
  }
  return t;
}

TEST(InverseConfig, OptionsFollowTheBore) {
  const InverseConfig c = inverse_config(0.0508, 1.5e6);
  ASSERT_EQ(c.od_options_m.size(), 5u);
  const double factors[] = {0.90, 0.93, 0.95, 0.97, 0.99};
  // Each OD is checked with exact equality, so the config must form the plain product, for example
  // 0.90 * 0.0508 = 0.04572 m.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(c.od_options_m[i], factors[i] * 0.0508);
  EXPECT_EQ(c.thickness_options_m,
            (std::vector<double>{0.0001524, 0.0002032, 0.000254, 0.0003048, 0.000381, 0.000508}));
  EXPECT_EQ(c.inner_diameter_m, 0.0127);
  EXPECT_EQ(c.gas_pressure_pa, 1.5e6);
  EXPECT_EQ(c.crossover_gap_m, 0.0);
  EXPECT_EQ(c.max_face_count, 6u);

  // A zero bore makes all five products 0, and they fold into a single 0 option.
  EXPECT_EQ(inverse_config(0.0, 0.0).od_options_m, std::vector<double>{0.0});
  // Sizes closer than 1e-6 m fold into one: a 0.01 mm bore gives one OD.
  EXPECT_EQ(inverse_config(0.00001, 0.0).od_options_m.size(), 1u);
  // A bore that is not finite offers nothing, and the search refuses it.
  EXPECT_TRUE(inverse_config(std::numeric_limits<double>::infinity(), 0.0).od_options_m.empty());
  // A NaN bore also leaves no OD options. suggest_stack must then fault rather than search an
  // empty family.
  const InverseConfig none = inverse_config(std::nan(""), 0.0);
  EXPECT_TRUE(none.od_options_m.empty());
  const VelocityGrid grid = default_velocity_grid();
  EXPECT_EQ(fault_text([&] { suggest_stack(fox20::shock(), fox20::piston(), free_target(grid), none, grid); }),
            "inverse config had no options");
  // The thickness list is cleared while the ODs are kept. best_stack_for_bleed, called here for
  // the compression side, is refused with the same text as suggest_stack.
  InverseConfig no_thickness = c;
  no_thickness.thickness_options_m.clear();
  EXPECT_EQ(fault_text([&] {
              best_stack_for_bleed(fox20::shock(), fox20::piston(), no_thickness, 1e-6, free_target(grid), grid, true);
            }),
            "inverse config had no options");
}

TEST(CandidateCost, IsAOneSideRms) {
  const ShockSetup shock = fox20::shock();
  const Piston piston = fox20::piston();
  const VelocityGrid grid = default_velocity_grid();
  const InverseConfig c = inverse_config(shock.bore_m, 1e6);
  const std::vector<Shim> shims = family_member(c, 1, 2, 3);
  // The fields are the id, the compression shims, the rebound shims, a 2e-6 m² bleed, a 1e6 Pa gas
  // pressure and a zero crossover gap. The same order is used in the other tests.
  const StackSetup setup{"x", {shims}, {shims}, 2e-6, 1e6, 0.0};
  const DampingCurve exact = predict_curve_at(shock, piston, setup, grid, 0.5);
  DampingCurve target = exact;
  for (double& f : target.compression_n) f += 25.0;  // compression off by 25 N, rebound exact
  // The RMS of a constant 25 N offset over every point is exactly 25. The last argument selects
  // the side: true is compression.
  EXPECT_NEAR(candidate_cost(shock, piston, shims, 2e-6, 1e6, 0.0, target, grid, true), 25.0, 1e-9);
  // The rebound side of the target was left exact, so its cost is 0.
  EXPECT_EQ(candidate_cost(shock, piston, shims, 2e-6, 1e6, 0.0, target, grid, false), 0.0);
  // A shorter target side is compared over the values it has.
  target.compression_n.resize(2);
  // With only two compression forces left, both are still 25 N off, so the RMS stays 25.
  EXPECT_NEAR(candidate_cost(shock, piston, shims, 2e-6, 1e6, 0.0, target, grid, true), 25.0, 1e-9);
  target.compression_n.clear();
  // An empty target side compares nothing and costs 0.
  EXPECT_EQ(candidate_cost(shock, piston, shims, 2e-6, 1e6, 0.0, target, grid, true), 0.0);
}

TEST(PredictSideAt, GivesTheSameBitsAsThatSideOfTheWholeCurve) {
  const Piston piston = fox20::piston();
  const InverseConfig c = inverse_config(0.0508, 1e6);
  ShockSetup tubes = fox20::shock();
  // These tubes make the shock differ from the plain fixture. Each combination of shock, gap and
  // grid must give bit-equal results.
  tubes.bypass_tubes = {{true, 2e-5, 0.2, 0.6}, {false, 1e-5, 0.0, 0.9}};
  VelocityGrid odd = default_velocity_grid();
  // This grid adds a negative and a zero velocity in front of the default points. The empty
  // VelocityGrid{} below checks the zero-point case.
  odd.points_mps.insert(odd.points_mps.begin(), {-0.1, 0.0});
  for (const ShockSetup& shock : {fox20::shock(), tubes}) {
    for (const double gap : {0.0, 0.00005}) {
      for (const VelocityGrid& grid : {default_velocity_grid(), odd, VelocityGrid{}}) {
        const StackSetup setup{"x", {family_member(c, 1, 2, 3)}, {family_member(c, 3, 0, 5)}, 2e-6, 1e6, gap};
        const DampingCurve whole = predict_curve_at(shock, piston, setup, grid, 0.5);
        EXPECT_EQ(predict_side_at(shock, piston, setup, grid, 0.5, true), whole.compression_n);
        EXPECT_EQ(predict_side_at(shock, piston, setup, grid, 0.5, false), whole.rebound_n);
      }
    }
  }
}

TEST(SuggestStack, FindsTheFamilyMemberThatMadeTheTarget) {
  const ShockSetup shock = fox20::shock();
  const Piston piston = fox20::piston();
  const VelocityGrid grid = default_velocity_grid();
  // The config is built from the shock's own bore, so the family contains exactly the stacks that
  // made the target.
  const InverseConfig c = inverse_config(shock.bore_m, 200.0 * 6894.757293168);
  const double middle = (piston.bleed_area_min_m2 + piston.bleed_area_max_m2) * 0.5;
  struct Case {
    std::size_t comp_od, comp_t;
    std::uint32_t comp_count;
    std::size_t reb_od, reb_t;
    std::uint32_t reb_count;
  };
  // The cases reach both ends of every option list: OD 4 and thickness 5 are the last options, and
  // a count of 6 equals max_face_count. OD 0, thickness 0 and a count of 1 are the first.
  for (const Case& k : std::vector<Case>{{2, 3, 4, 1, 1, 2}, {4, 5, 6, 0, 0, 1}, {0, 2, 1, 3, 4, 5}}) {
    SCOPED_TRACE(testing::Message() << k.comp_od << k.comp_t << k.comp_count);
    const StackSetup made{"made",
                          {family_member(c, k.comp_od, k.comp_t, k.comp_count)},
                          {family_member(c, k.reb_od, k.reb_t, k.reb_count)},
                          middle,
                          c.gas_pressure_pa,
                          0.0};
    const DampingCurve target = predict_curve_at(shock, piston, made, grid, 0.5);
    const StackSuggestion s = suggest_stack(shock, piston, target, c, grid);
    EXPECT_EQ(s.stack.id, "suggested");
    EXPECT_EQ(s.stack.compression, made.compression);
    EXPECT_EQ(s.stack.rebound, made.rebound);
    // The target was made at the middle of the bleed range, and the search returns exactly that
    // bleed.
    EXPECT_EQ(s.stack.bleed_area_m2, middle);
    EXPECT_EQ(s.stack.gas_pressure_pa, c.gas_pressure_pa);
    EXPECT_EQ(s.stack.crossover_gap_m, 0.0);
    EXPECT_EQ(s.predicted, target);
    EXPECT_EQ(s.rms_n, 0.0);
    ASSERT_EQ(s.worst_regions.size(), 4u);
    // All misses are 0: grid order, compression before rebound.
    for (std::size_t i = 0; i < 4; ++i) {
      // With every miss equal to 0, the ties keep the order they were made in. Entry i is at grid
      // point i / 2 and is compression when i is even, so entry 3 is point 1, rebound.
      EXPECT_EQ(s.worst_regions[i].velocity_mps, grid.points_mps[i / 2]);
      EXPECT_EQ(s.worst_regions[i].is_compression, i % 2 == 0);
      EXPECT_EQ(s.worst_regions[i].delta_n, 0.0);
    }
  }
}

TEST(SuggestStack, PredictionRmsAndWorstRegionsAgreeWithTheModel) {
  const ShockSetup shock = fox20::shock();
  const Piston piston = fox20::piston();
  const VelocityGrid grid = default_velocity_grid();
  const DampingCurve target = free_target(grid);
  const StackSuggestion s = suggest_stack(shock, piston, target, inverse_config(shock.bore_m, 1.2e6), grid);

  // The chosen bleed must lie inside the piston's bleed range.
  EXPECT_GE(s.stack.bleed_area_m2, piston.bleed_area_min_m2);
  EXPECT_LE(s.stack.bleed_area_m2, piston.bleed_area_max_m2);
  // The reported prediction must equal a fresh predict_curve of the suggested stack. rms_n must
  // equal rms_difference against the target, bit for bit.
  EXPECT_EQ(s.predicted, predict_curve(shock, piston, s.stack, grid));
  EXPECT_EQ(s.rms_n, rms_difference(s.predicted, target));
  EXPECT_GT(s.rms_n, 0.0);

  // The four kept entries are the four largest misses of all sixteen, largest first.
  std::vector<double> all;
  // The default grid has 8 points, and each gives a compression miss and a rebound miss, 16 in
  // all.
  for (std::size_t j = 0; j < grid.points_mps.size(); ++j) {
    all.push_back(std::fabs(s.predicted.compression_n[j] - target.compression_n[j]));
    all.push_back(std::fabs(s.predicted.rebound_n[j] - target.rebound_n[j]));
  }
  // Sorting through reverse iterators puts the largest miss first.
  std::sort(all.rbegin(), all.rend());
  ASSERT_EQ(s.worst_regions.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const WorstRegion& w = s.worst_regions[i];
    EXPECT_EQ(std::fabs(w.delta_n), all[i]);
    const auto j = static_cast<std::size_t>(std::find(grid.points_mps.begin(), grid.points_mps.end(), w.velocity_mps) -
                                            grid.points_mps.begin());
    ASSERT_LT(j, grid.points_mps.size());
    const double wanted = w.is_compression ? target.compression_n[j] : target.rebound_n[j];
    const double got = w.is_compression ? s.predicted.compression_n[j] : s.predicted.rebound_n[j];
    // delta_n is signed, predicted minus target. relative divides that by the target force.
    EXPECT_EQ(w.delta_n, got - wanted);
    EXPECT_EQ(w.relative, w.delta_n / wanted);
  }

  // Two searches give the same bits.
  const StackSuggestion again = suggest_stack(shock, piston, target, inverse_config(shock.bore_m, 1.2e6), grid);
  EXPECT_EQ(again, s);
  // The bitwise comparison also fails on a change that == would accept, such as 0.0 against -0.0.
  EXPECT_EQ(std::memcmp(&again.rms_n, &s.rms_n, sizeof s.rms_n), 0);
}

TEST(SuggestStack, SmallGridsAndDegenerateRanges) {
  const ShockSetup shock = fox20::shock();
  const Piston piston = fox20::piston();
  const InverseConfig c = inverse_config(shock.bore_m, 1e6);
  const double middle = (piston.bleed_area_min_m2 + piston.bleed_area_max_m2) * 0.5;

  // Empty grid: every candidate costs 0, so the first candidate wins on both sides.
  const VelocityGrid none{};
  // With no points every candidate costs 0. The first family member (indices 0, 0, 1) wins on both
  // sides, and the bleed falls back to the middle of the range.
  const StackSuggestion empty = suggest_stack(shock, piston, free_target(none), c, none);
  EXPECT_EQ(empty.stack.compression.shims, family_member(c, 0, 0, 1));
  EXPECT_EQ(empty.stack.rebound.shims, family_member(c, 0, 0, 1));
  EXPECT_EQ(empty.stack.compression.shims[1].thickness_m, 0.0002);
  EXPECT_EQ(empty.stack.bleed_area_m2, middle);
  EXPECT_EQ(empty.rms_n, 0.0);
  EXPECT_TRUE(empty.worst_regions.empty());
  EXPECT_TRUE(empty.predicted.compression_n.empty());

  // One point: two worst regions.
  const VelocityGrid one{{0.254}};
  DampingCurve target = free_target(one);
  // One point gives one miss per side, so only two worst regions exist rather than four.
  const StackSuggestion single = suggest_stack(shock, piston, target, c, one);
  ASSERT_EQ(single.worst_regions.size(), 2u);

  // A target force of 0 gives relative 0 and the predicted force as the miss.
  target.compression_n[0] = 0.0;
  const StackSuggestion zero = suggest_stack(shock, piston, target, c, one);
  for (const WorstRegion& w : zero.worst_regions) {
    if (!w.is_compression) continue;
    EXPECT_EQ(w.relative, 0.0);
    EXPECT_EQ(w.delta_n, zero.predicted.compression_n[0]);
  }

  // Equal bleed bounds pin the bleed to that bound.
  Piston fixed = piston;
  // With min equal to max the bleed range has a single value, and the search returns exactly 3e-6.
  fixed.bleed_area_min_m2 = fixed.bleed_area_max_m2 = 3e-6;
  const VelocityGrid grid = default_velocity_grid();
  EXPECT_EQ(suggest_stack(shock, fixed, free_target(grid), c, grid).stack.bleed_area_m2, 3e-6);
}

TEST(SuggestStack, RefusesOrOrdersWhatWouldBeUndefined) {
  const ShockSetup shock = fox20::shock();
  const Piston piston = fox20::piston();
  const VelocityGrid grid = default_velocity_grid();
  const InverseConfig c = inverse_config(shock.bore_m, 1e6);

  // A target with fewer forces than grid points is refused, never read past its end.
  DampingCurve short_target = free_target(grid);
  // The default grid has 8 points and rebound now has 7 forces. The search must refuse this rather
  // than read past the end.
  short_target.rebound_n.resize(7);
  const auto error = suggest_input_error(piston, short_target, grid);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "target curve has 8 compression and 7 rebound forces for 8 velocity points");
  // suggest_stack faults with the same text that suggest_input_error returns.
  EXPECT_EQ(fault_text([&] { suggest_stack(shock, piston, short_target, c, grid); }), *error);

  // A reversed bleed range has no clamp: refused with the forward model's own text.
  Piston reversed = piston;
  std::swap(reversed.bleed_area_min_m2, reversed.bleed_area_max_m2);
  // A swapped bleed range is reported with piston_model_error's text, both before the search and
  // from it.
  EXPECT_EQ(suggest_input_error(reversed, free_target(grid), grid), piston_model_error(reversed));
  EXPECT_EQ(fault_text([&] { suggest_stack(shock, reversed, free_target(grid), c, grid); }),
            *piston_model_error(reversed));

  // A miss that is not a number is ranked first, the rest by size; the sort stays defined.
  DampingCurve broken = free_target(grid);
  // NaN target forces make NaN misses. These are ranked ahead of every finite miss, so the
  // ordering stays defined: point 2's compression comes first, then point 5's rebound, then the
  // finite misses by size.
  broken.rebound_n[5] = std::nan("");
  broken.compression_n[2] = std::nan("");
  const StackSuggestion s = suggest_stack(shock, piston, broken, c, grid);
  ASSERT_EQ(s.worst_regions.size(), 4u);
  EXPECT_TRUE(std::isnan(s.worst_regions[0].delta_n));
  EXPECT_EQ(s.worst_regions[0].velocity_mps, grid.points_mps[2]);
  EXPECT_TRUE(s.worst_regions[0].is_compression);
  EXPECT_TRUE(std::isnan(s.worst_regions[1].delta_n));
  EXPECT_EQ(s.worst_regions[1].velocity_mps, grid.points_mps[5]);
  EXPECT_GE(std::fabs(s.worst_regions[2].delta_n), std::fabs(s.worst_regions[3].delta_n));
}

}  // namespace
}  // namespace quenra

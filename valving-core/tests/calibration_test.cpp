/*
 * Exercises the calibration fit. params_from_vector clamps an optimizer vector into
 * CalibrationParams. grade_calibration maps a run count and a relative residual to a state.
 * calibration_cost gives the RMS force error over runs. calibrate combines these, counts backing
 * runs and refuses inputs it cannot fit. Measured curves are mostly produced by the forward model
 * from the shared fixture, so the perfect fit is known in advance.
 */
#include "quenra/valving/physics/calibration.h"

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

// Shows that backing-run counts saturate at the top of the range.
constexpr std::uint64_t kMaxRuns = std::numeric_limits<std::uint64_t>::max();

using fox20::dyno_stack;
using fox20::fault_text;

TEST(ParamsFromVector, ClampsEachParameterToItsRange) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> x;
    CalibrationParams expected;
  };
  // The cases fix the ranges. The first two entries stay within 0.3..3. The fourth is in millions
  // of pascals within -1..6, so 7.0 becomes 6000000 Pa.
  const std::vector<Case> cases = {
      {{1.0, 1.0, 1.0, 0.0}, {1.0, 1.0, 1.0, 0.0}},
      {{1.0, 1.0, 1.0, 0.5}, {1.0, 1.0, 1.0, 500000.0}},  // the start vertex along the offset axis
      {{1.0, 1.0, 1.0, 7.0}, {1.0, 1.0, 1.0, 6000000.0}},
      {{0.1, 5.0, 1.0, -2.0}, {0.3, 3.0, 1.0, -1000000.0}},
      {{0.3, 3.0, 2.5, 6.0}, {0.3, 3.0, 2.5, 6000000.0}},
      {{1.7, 0.45, 2.9, -0.25, 99.0}, {1.7, 0.45, 2.9, -250000.0}},  // entries past four unused
  };
  for (const Case& c : cases) {
    EXPECT_EQ(params_from_vector(c.x), c.expected);
  }
  // A NaN entry passes through unclamped, while the other entries are still read as usual.
  const CalibrationParams broken = params_from_vector(std::vector<double>{nan, 1.0, 1.0, nan});
  EXPECT_TRUE(std::isnan(broken.area_scale));
  EXPECT_TRUE(std::isnan(broken.stack_lift_offset_pa));
  EXPECT_EQ(broken.bleed_coeff_scale, 1.0);
}

TEST(GradeCalibration, StateTableAtItsBoundaries) {
  struct Case {
    std::uint64_t runs;
    double residual;
    CalibrationState state;
  };
  using S = CalibrationState;
  // Zero runs is always theoretical. Three or more runs with a residual up to 0.15 is calibrated.
  // Any positive count with a residual up to 0.35 is partially calibrated. Anything above that,
  // and NaN or infinity, is theoretical. Both thresholds are inclusive.
  const std::vector<Case> cases = {
      {0, 0.0, S::theoretical},
      {0, 0.2, S::theoretical},
      {1, 0.0, S::partially_calibrated},
      {2, 0.35, S::partially_calibrated},
      {2, 0.3500001, S::theoretical},
      {3, 0.0, S::calibrated},
      {3, 0.15, S::calibrated},
      {3, 0.1500001, S::partially_calibrated},
      {7, 0.35, S::partially_calibrated},
      {7, 0.3500001, S::theoretical},
      {kMaxRuns, 0.1, S::calibrated},
      {5, std::nan(""), S::theoretical},
      {5, std::numeric_limits<double>::infinity(), S::theoretical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.runs << " runs, residual " << c.residual);
    EXPECT_EQ(grade_calibration(c.runs, c.residual), c.state);
  }
}

TEST(Calibrate, AgainstTheModelsOwnPredictionKeepsTheStartingParameters) {
  const ShockSetup shock = fox20::shock();
  const StackSetup stack = dyno_stack();
  const VelocityGrid grid = default_velocity_grid();
  // The measured forces come from the model with the piston's own start calibration, so the start
  // is already optimal and must come back unchanged with zero error. One backing run grades as
  // partially calibrated. The force check makes sure the curve is not trivially small.
  for (const CalibrationParams start : {CalibrationParams{}, CalibrationParams{1.2, 0.8, 1.1, 200000.0}}) {
    Piston piston = fox20::piston();
    piston.calibration = start;
    const DampingCurve measured = predict_curve_at(shock, piston, stack, grid, 0.5);
    const CalibrationFit fit = calibrate(piston, {CalibrationRun{shock, stack, measured}}, grid);
    EXPECT_EQ(fit.params, start);
    EXPECT_EQ(fit.rms_n, 0.0);
    EXPECT_EQ(fit.relative_residual, 0.0);
    EXPECT_GT(fit.mean_abs_force_n, 100.0);
    EXPECT_EQ(fit.backing_runs, 1u);
    EXPECT_EQ(fit.calibration_state, CalibrationState::partially_calibrated);
  }
}

TEST(Calibrate, MovesTowardAMeasurementTheModelMisses) {
  const ShockSetup shock = fox20::shock();
  const StackSetup stack = dyno_stack();
  const VelocityGrid grid = default_velocity_grid();
  Piston piston = fox20::piston();
  piston.backing_runs = 4;
  // The "real" piston flows differently from the theoretical one.
  Piston real = piston;
  real.calibration = {1.3, 0.8, 0.9, 300000.0};
  const DampingCurve measured = predict_curve_at(shock, real, stack, grid, 0.5);
  const std::vector<CalibrationRun> runs{{shock, stack, measured}};
  // The error of the neutral calibration against the differing piston is the scale that the fit
  // must cut below 5 percent.
  const double before = calibration_cost(piston, runs, grid, std::vector<double>{1.0, 1.0, 1.0, 0.0});
  const CalibrationFit fit = calibrate(piston, runs, grid);
  EXPECT_LT(fit.rms_n, 0.05 * before) << before;
  const CalibrationParams& p = fit.params;
  // The cost vector holds the offset in millions of pascals, so dividing by 1e6 rebuilds it.
  // Evaluating the cost there must reproduce rms_n, which shows that rms_n is the cost of the
  // returned parameters.
  const double x[] = {p.area_scale, p.bleed_coeff_scale, p.discharge_coeff_scale, p.stack_lift_offset_pa / 1e6};
  EXPECT_NEAR(calibration_cost(piston, runs, grid, x), fit.rms_n, 1e-9 * before);
  EXPECT_DOUBLE_EQ(fit.relative_residual, fit.rms_n / fit.mean_abs_force_n);
  EXPECT_EQ(fit.backing_runs, 5u);
  EXPECT_EQ(fit.calibration_state, grade_calibration(5, fit.relative_residual));

  // Two fits of the same inputs give the same bits.
  const CalibrationFit again = calibrate(piston, runs, grid);
  // memcmp compares bit patterns, so even a differing sign of zero between the two fits would
  // fail.
  EXPECT_EQ(std::memcmp(&fit.params, &again.params, sizeof fit.params), 0);
  EXPECT_EQ(std::memcmp(&fit.rms_n, &again.rms_n, sizeof fit.rms_n), 0);
}

TEST(CalibrationCost, IsTheRmsOverBothSidesOfEveryRun) {
  const ShockSetup shock = fox20::shock();
  const StackSetup stack = dyno_stack();
  const VelocityGrid grid = default_velocity_grid();
  const Piston piston = fox20::piston();
  const DampingCurve exact = predict_curve_at(shock, piston, stack, grid, 0.5);
  DampingCurve off = exact;
  // Every compression force gains 30 N and every rebound force loses 30 N, so each squared
  // difference is 900 and the RMS is 30. With an exact run alongside, half the squares are 0 and
  // half are 900, which averages 450, so the RMS is about 21.2 N.
  for (double& f : off.compression_n) f += 30.0;
  for (double& f : off.rebound_n) f -= 30.0;
  const std::vector<double> identity{1.0, 1.0, 1.0, 0.0};
  EXPECT_EQ(calibration_cost(piston, {{shock, stack, exact}}, grid, identity), 0.0);
  EXPECT_NEAR(calibration_cost(piston, {{shock, stack, off}}, grid, identity), 30.0, 1e-9);
  // Two runs, one exact and one 30 N off everywhere: the squares average over 4m points.
  EXPECT_NEAR(calibration_cost(piston, {{shock, stack, exact}, {shock, stack, off}}, grid, identity), std::sqrt(450.0),
              1e-9);
  // A measured curve on a shorter grid is compared over its own points only.
  DampingCurve partial = off;
  // Three points, all 30 N off, still give 30, not a value diluted by the grid's other five
  // points.
  partial.grid.points_mps.resize(3);
  partial.compression_n.resize(3);
  partial.rebound_n.resize(3);
  EXPECT_NEAR(calibration_cost(piston, {{shock, stack, partial}}, grid, identity), 30.0, 1e-9);
}

TEST(Calibrate, RunsWithoutPointsKeepTheClampedStartAndGradeByCount) {
  const ShockSetup shock = fox20::shock();
  const StackSetup stack = dyno_stack();
  const DampingCurve empty{};
  struct Case {
    std::uint64_t backing_before;
    std::size_t runs;
    std::uint64_t backing_after;
    CalibrationState state;
  };
  const std::vector<Case> cases = {
      {0, 1, 1, CalibrationState::partially_calibrated},
      {1, 1, 2, CalibrationState::partially_calibrated},
      {2, 1, 3, CalibrationState::calibrated},
      {0, 3, 3, CalibrationState::calibrated},
      {kMaxRuns - 1, 1, kMaxRuns, CalibrationState::calibrated},
      {kMaxRuns, 1, kMaxRuns, CalibrationState::calibrated},  // saturates, never wraps to 0
      {kMaxRuns - 1, 3, kMaxRuns, CalibrationState::calibrated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backing_before);
    Piston piston = fox20::piston();
    piston.calibration = {5.0, 0.1, 1.25, 7000000.0};
    piston.backing_runs = c.backing_before;
    const std::vector<CalibrationRun> runs(c.runs, CalibrationRun{shock, stack, empty});
    // Empty curves leave nothing to compare, so the start is only clamped: {5, 0.1, 1.25, 7000000}
    // becomes {3, 0.3, 1.25, 6000000}. The errors and the relative residual stay 0, and the state
    // follows the count alone: 2 backing runs plus 1 run reach 3, which is calibrated.
    const CalibrationFit fit = calibrate(piston, runs, default_velocity_grid());
    EXPECT_EQ(fit.params, (CalibrationParams{3.0, 0.3, 1.25, 6000000.0}));
    EXPECT_EQ(fit.rms_n, 0.0);
    EXPECT_EQ(fit.mean_abs_force_n, 0.0);
    EXPECT_EQ(fit.relative_residual, 0.0);
    EXPECT_EQ(fit.backing_runs, c.backing_after);
    EXPECT_EQ(fit.calibration_state, c.state);
  }
}

TEST(Calibrate, RefusesWhatItCannotFit) {
  const ShockSetup shock = fox20::shock();
  const StackSetup stack = dyno_stack();
  const VelocityGrid grid = default_velocity_grid();
  const Piston piston = fox20::piston();
  const DampingCurve good = predict_curve_at(shock, piston, stack, grid, 0.5);

  EXPECT_EQ(fault_text([&] { calibrate(piston, {}, grid); }), "calibration needs at least one run");

  // Fewer forces than the points compared: refused up front, never read past the array.
  DampingCurve short_rebound = good;
  short_rebound.rebound_n.resize(5);
  const std::vector<CalibrationRun> short_runs{{shock, stack, good}, {shock, stack, short_rebound}};
  const auto error = calibration_input_error(piston, short_runs, grid);
  ASSERT_TRUE(error.has_value());
  // Runs count from 1, so the second run is run 2.
  EXPECT_EQ(*error, "measured curve of run 2 has 8 compression and 5 rebound forces for 8 velocity points");
  EXPECT_EQ(fault_text([&] { calibrate(piston, short_runs, grid); }), *error);
  // calibration_cost runs the same input check and fails with the same text.
  EXPECT_EQ(fault_text([&] { calibration_cost(piston, short_runs, grid, std::vector<double>{1, 1, 1, 0}); }), *error);
  // Forces beyond the compared points are not needed.
  VelocityGrid three{{0.0254, 0.0508, 0.0762}};
  // With only three velocity points, five rebound forces are enough.
  EXPECT_FALSE(calibration_input_error(piston, {{shock, stack, short_rebound}}, three).has_value());

  Piston reversed = piston;
  std::swap(reversed.bleed_area_min_m2, reversed.bleed_area_max_m2);
  ASSERT_TRUE(calibration_input_error(reversed, {{shock, stack, good}}, grid).has_value());
  // A piston with its bleed bounds swapped fails with the piston model's own error text.
  EXPECT_EQ(fault_text([&] { calibrate(reversed, {{shock, stack, good}}, grid); }), *piston_model_error(reversed));

  // A fit that is not finite is never handed out to be stored.
  Piston nan_start = piston;
  nan_start.calibration.discharge_coeff_scale = std::nan("");
  EXPECT_EQ(fault_text([&] {
              calibrate(nan_start, {{shock, stack, good}}, grid);
            }),
            "the fitted calibration is not finite");
  // Forces of 1e300 drive the fit to non-finite values, and the fit is refused instead of
  // returned.
  DampingCurve huge = good;
  for (double& f : huge.compression_n) f = 1e300;
  EXPECT_EQ(fault_text([&] {
              calibrate(piston, {{shock, stack, huge}}, grid);
            }),
            "the fitted calibration is not finite");
}

}  // namespace
}  // namespace quenra

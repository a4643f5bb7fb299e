/*
 * Checks correct_from_run on one scene: a rear-left corner measured on five velocities. The answer
 * must predict with the piston as stored. It must refit the calibration from this run alone,
 * starting at the stored values. It must build the target on the run's own grid, from the use case
 * or from a given configuration. It must suggest a stack using the refitted piston at the given
 * gas pressure. Inputs the refit cannot take come back with the refit's own error text.
 */
#include "quenra/valving/physics/correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fox20_fixture.h"
#include "quenra/valving/curve.h"
#include "quenra/valving/physics/calibration.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/inverse.h"
#include "quenra/valving/physics/target.h"

namespace quenra {
namespace {

// A Fox 2.0 on the rear-left of a light truck, measured on five velocities with the stack it
// carried; the piston had been refitted twice before, away from the neutral calibration.
struct Scene {
  Vehicle vehicle;
  ShockSetup shock = fox20::shock();
  Piston piston = fox20::piston();
  StackSetup stack = fox20::dyno_stack();
  DynoRun run;

  // The stored calibration is away from neutral and backed by two runs, so a refit must end at
  // three runs with changed parameters.
  Scene() {
    vehicle.id = "veh-1";
    vehicle.mass = MassAxleSplit{1200.0, 1000.0, 60.0, 70.0};
    shock.motion_ratio = MotionRatioDirect{0.7};
    shock.spring = SpringSingle{90000.0};
    shock.stroke_m = 0.254;
    piston.calibration = CalibrationParams{1.2, 0.9, 1.1, 150000.0};
    piston.calibration_state = CalibrationState::partially_calibrated;
    piston.backing_runs = 2;
    run.id = "run-1";
    run.vehicle_id = vehicle.id;
    run.corner = Corner::RearLeft;
    run.curve.grid.points_mps = {0.0254, 0.0508, 0.127, 0.254, 0.508};
    run.curve.compression_n = {300.0, 520.0, 900.0, 1500.0, 2600.0};
    run.curve.rebound_n = {350.0, 640.0, 1300.0, 2300.0, 3900.0};
    run.curve.zones = standard_zones();
  }
  Result<RunCorrection> correct(const std::optional<TargetConfig>& config = std::nullopt,
                                double gas_pa = 150 * 6894.757293168) const {
    return correct_from_run(vehicle, shock, piston, run, stack, config, gas_pa);
  }
};

TEST(CorrectFromRun, PredictsWithThePistonAsGivenAndSuggestsWithTheRefittedOne) {
  const Scene s;
  const double gas_pa = 150 * 6894.757293168;
  const auto correction = s.correct(std::nullopt, gas_pa);
  ASSERT_TRUE(correction.ok()) << correction.error();
  const CorrectionResult& answer = correction->answer;
  const VelocityGrid& grid = s.run.curve.grid;

  // The target of the run's corner on the run's own grid, the configuration from the use case.
  const CornerTarget target =
      vehicle_corner_target(s.vehicle, Corner::RearLeft, s.shock, target_config_for_use_case(s.vehicle.use_case), grid);
  EXPECT_EQ(answer.measured, s.run.curve);
  EXPECT_EQ(answer.target, target.target_curve);
  EXPECT_EQ(correction->target_vs_measured_rms_n, rms_difference(s.run.curve, target.target_curve));

  // The refit starts from the stored calibration, counts this run and keeps every other field.
  const CalibrationFit fit = calibrate(s.piston, {CalibrationRun{s.shock, s.stack, s.run.curve}}, grid);
  Piston expected = s.piston;
  expected.calibration = fit.params;
  expected.calibration_state = fit.calibration_state;
  // Two stored runs plus this one.
  expected.backing_runs = 3;
  EXPECT_EQ(correction->refitted, expected);
  EXPECT_NE(correction->refitted.calibration, s.piston.calibration);
  EXPECT_EQ(answer.calibration_relative_residual, fit.relative_residual);
  EXPECT_EQ(answer.calibration_state, calibration_state_name(fit.calibration_state));

  // Before: the stored calibration. After: the refitted one, at the given gas pressure.
  EXPECT_EQ(answer.predicted_before, predict_curve(s.shock, s.piston, s.stack, grid));
  EXPECT_NE(answer.predicted_before, predict_curve(s.shock, correction->refitted, s.stack, grid));
  // The suggestion aims at the target curve, using the refitted piston and the gas pressure passed
  // in.
  EXPECT_EQ(answer.suggestion, suggest_stack(s.shock, correction->refitted, target.target_curve,
                                             inverse_config(s.shock.bore_m, gas_pa), grid));
  EXPECT_EQ(answer.suggestion.stack.gas_pressure_pa, gas_pa);
  EXPECT_EQ(answer.suggestion.predicted.grid, grid);
}

TEST(CorrectFromRun, AGivenConfigurationReplacesTheUseCasesOne) {
  const Scene s;
  const TargetConfig firm{0.6, 0.8, {1.0, 2.0}};
  const auto derived = s.correct();
  const auto given = s.correct(firm);
  ASSERT_TRUE(derived.ok() && given.ok());
  EXPECT_EQ(given->answer.target,
            vehicle_corner_target(s.vehicle, Corner::RearLeft, s.shock, firm, s.run.curve.grid).target_curve);
  EXPECT_NE(given->answer.target, derived->answer.target);
  // The refit only compares with the measurement, so the target leaves it alone.
  EXPECT_EQ(given->refitted, derived->refitted);
}

TEST(CorrectFromRun, RefusesWhatTheRefitCannotFitWithItsText) {
  Scene reversed;
  // Three broken inputs: bleed bounds reversed, a NaN bleed maximum, and a rebound list one short
  // of the five points.
  reversed.piston.bleed_area_min_m2 = 2e-5;
  reversed.piston.bleed_area_max_m2 = 1e-6;
  Scene not_a_number;
  not_a_number.piston.bleed_area_max_m2 = std::nan("");
  Scene short_rebound;
  short_rebound.run.curve.rebound_n.pop_back();

  for (const Scene* s : {&reversed, &not_a_number, &short_rebound}) {
    const auto expected =
        calibration_input_error(s->piston, {CalibrationRun{s->shock, s->stack, s->run.curve}}, s->run.curve.grid);
    ASSERT_TRUE(expected.has_value());
    const auto correction = s->correct();
    ASSERT_FALSE(correction.ok());
    // Errors arrive as the Result's text, not as a thrown fault.
    EXPECT_EQ(correction.error(), *expected);
  }
  EXPECT_EQ(reversed.correct().error(), *piston_model_error(reversed.piston));
  // This is run 1, because the correction refits on its single run.
  EXPECT_EQ(short_rebound.correct().error(),
            "measured curve of run 1 has 5 compression and 4 rebound forces for 5 velocity points");
}

TEST(CorrectFromRun, AnEmptyGridStillCountsTheRun) {
  Scene s;
  // With no points at all, the refit still counts the run. The advice has no findings and reports
  // on target, and the target and suggestion come back empty.
  s.run.curve.grid.points_mps.clear();
  s.run.curve.compression_n.clear();
  s.run.curve.rebound_n.clear();
  const auto correction = s.correct();
  ASSERT_TRUE(correction.ok()) << correction.error();
  EXPECT_EQ(correction->refitted.backing_runs, 3u);
  EXPECT_TRUE(correction->answer.advice.findings.empty());
  EXPECT_TRUE(correction->answer.advice.on_target);
  EXPECT_TRUE(correction->answer.target.compression_n.empty());
  EXPECT_TRUE(correction->answer.suggestion.predicted.grid.points_mps.empty());
}

}  // namespace
}  // namespace quenra

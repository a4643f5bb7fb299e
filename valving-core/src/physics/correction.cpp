/*
 * Runs the whole correction for one dyno run on that run's own grid: the corner target, the
 * prediction with the given piston, a one-run calibration, the zone diagnosis and a stack search
 * with the refitted piston. The input checks come before calibrate and suggest_stack, so refused
 * inputs return an Err rather than a thrown PhysicsFault.
 */
#include "quenra/valving/physics/correction.h"

#include <utility>
#include <vector>

#include "quenra/valving/curve.h"
#include "quenra/valving/physics/calibration.h"
#include "quenra/valving/physics/diagnosis.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/inverse.h"
#include "quenra/valving/physics/target.h"

namespace quenra {

Result<RunCorrection> correct_from_run(const Vehicle& vehicle, const ShockSetup& shock, const Piston& piston,
                                       const DynoRun& run, const StackSetup& stack,
                                       const std::optional<TargetConfig>& config, double gas_pressure_pa) {
  const VelocityGrid grid = run.curve.grid;
  CornerTarget target = vehicle_corner_target(vehicle, run.corner, shock, resolve_target_config(vehicle, config), grid);
  // Predicted before the refit, so it shows the piston as given.
  DampingCurve predicted_before = predict_curve(shock, piston, stack, grid);

  // The run borrows shock, stack and run.curve, all of which outlive runs in this function.
  const std::vector<CalibrationRun> runs{CalibrationRun{shock, stack, run.curve}};
  if (auto fault = calibration_input_error(piston, runs, grid)) return Err{*fault};
  const CalibrationFit fit = calibrate(piston, runs, grid);
  RunCorrection correction;
  correction.refitted = piston;
  correction.refitted.calibration = fit.params;
  correction.refitted.calibration_state = fit.calibration_state;
  // backing_runs already adds this one run to the piston's earlier count.
  correction.refitted.backing_runs = fit.backing_runs;

  Diagnosis advice = diagnose_zones(run.curve, target.target_curve, grid);
  if (auto fault = suggest_input_error(correction.refitted, target.target_curve, grid)) return Err{*fault};
  StackSuggestion suggestion = suggest_stack(shock, correction.refitted, target.target_curve,
                                             inverse_config(shock.bore_m, gas_pressure_pa), grid);
  // Computed before target_curve is moved into the answer below, which would leave it unusable.
  correction.target_vs_measured_rms_n = rms_difference(run.curve, target.target_curve);

  CorrectionResult& answer = correction.answer;
  answer.measured = run.curve;
  answer.target = std::move(target.target_curve);
  answer.predicted_before = std::move(predicted_before);
  answer.calibration_relative_residual = fit.relative_residual;
  answer.calibration_state = calibration_state_name(fit.calibration_state);
  answer.advice = std::move(advice);
  answer.suggestion = std::move(suggestion);
  return correction;
}

}  // namespace quenra

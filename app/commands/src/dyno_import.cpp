#include "quenra/commands/dyno_import.h"

#include "common.h"
#include "session_record.h"
#include "quenra/commands/physics.h"
#include "quenra/db/database.h"
#include "quenra/valving/curve.h"
#include "quenra/valving/physics/calibration.h"
#include "quenra/valving/physics/diagnosis.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/inverse.h"
#include "quenra/valving/physics/target.h"

namespace quenra::commands {

Result<CorrectionResult> import_run_and_correct(DbState& state, const DynoRun& run, double gas_psi,
                                                const StackSetup& stack,
                                                const std::optional<TargetConfig>& config) {
  // A grid this large is refused before any work: the refit runs a forward model over every
  // point at each of its iterations.
  if (run.curve.grid.points_mps.size() > kMaxMeasuredPoints) {
    return Err{"measured curve has " + std::to_string(run.curve.grid.points_mps.size()) +
               " velocity points; at most " + std::to_string(kMaxMeasuredPoints) + " are taken"};
  }
  // Everything that can fail is settled before the first write.
  auto stack_text = storable_json(stack, "stack");
  if (!stack_text) return Err{stack_text.error()};
  auto run_text = storable_json(run, "dyno run");
  if (!run_text) return Err{run_text.error()};
  // The refit and the RMS figure compare the measured curve point by point with its grid.
  if (auto fault = curve_length_error(run.curve)) return Err{"measured " + *fault};
  auto vehicle = load_vehicle(state.db, run.vehicle_id);
  if (!vehicle) return Err{vehicle.error()};
  auto shock = load_shock_setup(state.db, run.vehicle_id, run.corner);
  if (!shock) return Err{shock.error()};
  // The run names the piston that is refitted, not the shock setup.
  auto piston = load_piston(state.db, run.piston_id);
  if (!piston) return Err{piston.error()};
  if (auto fault = piston_model_error(*piston)) return Err{*fault};
  auto gas_pa = gas_pressure_from_psi(gas_psi);
  if (!gas_pa) return Err{gas_pa.error()};

  // Everything runs on the measured curve's own grid.
  const VelocityGrid grid = run.curve.grid;
  const TargetConfig chosen = config ? *config : target_config_for_use_case(vehicle->use_case);
  const CornerTarget target = vehicle_corner_target(*vehicle, run.corner, *shock, chosen, grid);
  DampingCurve predicted_before = predict_curve(*shock, *piston, stack, grid);

  const std::vector<CalibrationRun> runs{CalibrationRun{*shock, stack, run.curve}};
  if (auto fault = calibration_input_error(*piston, runs, grid)) return Err{*fault};
  const CalibrationFit fit = calibrate(*piston, runs, grid);
  Piston refitted = *piston;
  refitted.calibration = fit.params;
  refitted.calibration_state = fit.calibration_state;
  refitted.backing_runs = fit.backing_runs;

  Diagnosis advice = diagnose_zones(run.curve, target.target_curve, grid);
  if (auto fault = suggest_input_error(refitted, target.target_curve, grid)) return Err{*fault};
  const InverseConfig options = inverse_config(shock->bore_m, *gas_pa);
  StackSuggestion suggestion = suggest_stack(*shock, refitted, target.target_curve, options, grid);
  const double target_vs_measured = rms_difference(run.curve, target.target_curve);
  // The correction row must read back as the diagnosis, like every stored record.
  auto diagnosis_text = storable_json(advice, "diagnosis");
  if (!diagnosis_text) return Err{diagnosis_text.error()};
  const std::string session_text = json::to_text(SessionRecord{
      fit.relative_residual, calibration_state_name(fit.calibration_state), advice.on_target, run.id,
      run.stack_id, target_vs_measured});
  const std::string correction_id = new_uuid_text();
  const std::string session_id = new_uuid_text();
  auto stored = store_dyno_import(state.db, DynoImportRows{.stack = stack,
                                                           .stack_json = *stack_text,
                                                           .run = run,
                                                           .run_json = *run_text,
                                                           .refitted = refitted,
                                                           .correction_id = correction_id,
                                                           .diagnosis_json = *diagnosis_text,
                                                           .session_id = session_id,
                                                           .session_json = session_text});
  if (!stored) return Err{stored.error()};

  CorrectionResult result;
  result.measured = run.curve;
  result.target = target.target_curve;
  result.predicted_before = std::move(predicted_before);
  result.calibration_relative_residual = fit.relative_residual;
  result.calibration_state = calibration_state_name(fit.calibration_state);
  result.advice = std::move(advice);
  result.suggestion = std::move(suggestion);
  return result;
}

}  // namespace quenra::commands

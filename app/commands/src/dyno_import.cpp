#include "quenra/commands/dyno_import.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quenra/commands/physics.h"
#include "quenra/db/database.h"
#include "quenra/valving/curve.h"
#include "quenra/valving/physics/correction.h"
#include "quenra/valving/physics/forward_model.h"
#include "session_record.h"

namespace quenra::commands {
namespace {

// Which sides of the curve carry no positive force at any grid point: the refit sees only the
// values at the grid's points, and a side without force there (all zero, or written negative as
// some dynos write rebound) would drive the parameters of that side to a bound of the fit. A side
// with any positive force is taken as it is. An empty grid has no point to judge: the refit
// compares nothing there. Empty when both sides carry force.
std::optional<std::string> forceless_sides(const DampingCurve& curve) {
  const std::size_t n = curve.grid.points_mps.size();
  if (n == 0) return std::nullopt;
  const auto lacks = [n](const std::vector<double>& side) {
    for (std::size_t i = 0; i < n; ++i) {
      if (side[i] > 0.0) return false;
    }
    return true;
  };
  const bool compression = lacks(curve.compression_n);
  const bool rebound = lacks(curve.rebound_n);
  if (compression && rebound) return "measured curve has no force at any velocity";
  if (compression) return "measured curve has no compression force at any velocity";
  if (rebound) return "measured curve has no rebound force at any velocity";
  return std::nullopt;
}

}  // namespace

Result<CorrectionResult> import_run_and_correct(DbState& state, const DynoRun& run, double gas_psi,
                                                const StackSetup& stack, const std::optional<TargetConfig>& config) {
  // A grid this large is refused before any work: the refit runs a forward model over every
  // point at each of its iterations.
  if (run.curve.grid.points_mps.size() > kMaxMeasuredPoints) {
    return Err{"measured curve has " + std::to_string(run.curve.grid.points_mps.size()) + " velocity points; at most " +
               std::to_string(kMaxMeasuredPoints) + " are taken"};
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
  // Checked last, so every input refused before keeps its text. A trace of one curve alone, or
  // rebound pasted as negative forces, gives a side that was never measured: refused, so the stored
  // calibration is not refitted to it.
  if (auto fault = forceless_sides(run.curve)) return Err{*fault};

  auto correction = correct_from_run(*vehicle, *shock, *piston, run, stack, config, *gas_pa);
  if (!correction) return Err{correction.error()};
  const CorrectionResult& answer = correction->answer;
  const Piston& refitted = correction->refitted;
  // The correction row must read back as the diagnosis, like every stored record.
  auto diagnosis_text = storable_json(answer.advice, "diagnosis");
  if (!diagnosis_text) return Err{diagnosis_text.error()};
  const std::string session_text =
      json::to_text(SessionRecord{answer.calibration_relative_residual, answer.calibration_state,
                                  answer.advice.on_target, run.id, run.stack_id, correction->target_vs_measured_rms_n});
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

  return std::move(correction->answer);
}

}  // namespace quenra::commands

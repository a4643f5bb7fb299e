/*
 * Commands that read a vehicle, its shock setup at a corner and pistons from the database and pass
 * them to the valving physics, for a corner's target curve, a predicted damping curve, the shim
 * options for a bore and a suggested stack. Each command loads its records in turn and returns the
 * first failure as an Err, so each later step runs only on records that loaded.
 */
#include "quenra/commands/physics.h"

#include <cmath>

#include "quenra/db/database.h"
#include "quenra/valving/curve.h"
#include "quenra/valving/physics/builtins.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/inverse.h"
#include "quenra/valving/physics/target.h"

namespace quenra::commands {

Result<double> gas_pressure_from_psi(double gas_psi) {
  // A NaN psi, or one whose product overflows to infinity, gives a pressure that is not finite and
  // is refused here, before it can reach the physics.
  const double pa = gas_psi * kPascalsPerPsi;
  if (!std::isfinite(pa)) return Err{std::string("gasPsi does not give a finite gas pressure")};
  return pa;
}

Result<CornerTarget> compute_target(DbState& state, const std::string& vehicle_id, Corner corner,
                                    const std::optional<TargetConfig>& config) {
  auto vehicle = load_vehicle(state.db, vehicle_id);
  if (!vehicle) return Err{vehicle.error()};
  auto shock = load_shock_setup(state.db, vehicle_id, corner);
  if (!shock) return Err{shock.error()};
  // The same chosen config and grid feed the target curve; suggest below also checks its inputs
  // against that grid and solves over it.
  auto [chosen, grid] = resolve_config_and_grid(*vehicle, *shock, config);
  return vehicle_corner_target(*vehicle, corner, *shock, chosen, grid);
}

Result<DampingCurve> predict(DbState& state, const ShockSetup& shock, const std::string& piston_id,
                             const StackSetup& stack) {
  auto piston = load_piston(state.db, piston_id);
  if (!piston) return Err{piston.error()};
  // A piston the model cannot use is refused before any curve is predicted from it.
  if (auto fault = piston_model_error(*piston)) return Err{*fault};
  return predict_curve(shock, *piston, stack, default_velocity_grid());
}

Result<std::vector<ShimOption>> shim_options(DbState& state, const std::string& piston_id) {
  auto piston = load_piston(state.db, piston_id);
  if (!piston) return Err{piston.error()};
  return shim_options_for_bore(piston->bore_m);
}

Result<StackSuggestion> suggest(DbState& state, const std::string& vehicle_id, Corner corner, double gas_psi,
                                const std::optional<TargetConfig>& config) {
  auto vehicle = load_vehicle(state.db, vehicle_id);
  if (!vehicle) return Err{vehicle.error()};
  auto shock = load_shock_setup(state.db, vehicle_id, corner);
  if (!shock) return Err{shock.error()};
  auto piston = load_piston(state.db, shock->piston_id);
  if (!piston) return Err{piston.error()};
  // Both the piston and the gas pressure are checked before the target is built, so a bad piston
  // or pressure fails without any curve work.
  if (auto fault = piston_model_error(*piston)) return Err{*fault};
  auto gas_pa = gas_pressure_from_psi(gas_psi);
  if (!gas_pa) return Err{gas_pa.error()};
  auto [chosen, grid] = resolve_config_and_grid(*vehicle, *shock, config);
  const CornerTarget target = vehicle_corner_target(*vehicle, corner, *shock, chosen, grid);
  if (auto fault = suggest_input_error(*piston, target.target_curve, grid)) return Err{*fault};
  // The inverse solve is configured from the shock's bore and the gas pressure in pascals, not in
  // psi.
  const InverseConfig options = inverse_config(shock->bore_m, *gas_pa);
  return suggest_stack(*shock, *piston, target.target_curve, options, grid);
}

}  // namespace quenra::commands

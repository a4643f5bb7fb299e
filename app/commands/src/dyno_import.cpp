#include "quenra/commands/dyno_import.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "common.h"
#include "session_record.h"
#include "quenra/commands/physics.h"
#include "quenra/commands/pistons.h"
#include "quenra/db/database.h"
#include "quenra/valving/curve.h"
#include "quenra/valving/physics/correction.h"
#include "quenra/valving/physics/forward_model.h"

namespace quenra::commands {

Result<CorrectionResult> import_run_and_correct(DbState& state, const DynoRun& run, double gas_psi,
                                                const StackSetup& stack,
                                                const std::optional<TargetConfig>& config) {
  std::lock_guard lock(state.mutex);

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

  auto correction = correct_from_run(*vehicle, *shock, *piston, run, stack, config, *gas_pa);
  if (!correction) return Err{correction.error()};
  const CorrectionResult& answer = correction->answer;
  const Piston& refitted = correction->refitted;
  // The correction row must read back as the diagnosis, like every stored record.
  auto diagnosis_text = storable_json(answer.advice, "diagnosis");
  if (!diagnosis_text) return Err{diagnosis_text.error()};
  const std::string session_text = json::to_text(
      SessionRecord{answer.calibration_relative_residual, answer.calibration_state, answer.advice.on_target,
                    run.id, run.stack_id, correction->target_vs_measured_rms_n});
  const std::string correction_id = new_uuid_text();
  const std::string session_id = new_uuid_text();
  const std::string corner = corner_name(run.corner);

  // The five rows, together or not at all.
  SQLite::Transaction tx(state.db, SQLite::TransactionBehavior::IMMEDIATE);
  {
    SQLite::Statement insert(state.db, "INSERT OR REPLACE INTO stacks (id, json, created_at) VALUES (?1,?2,?3)");
    insert.bind(1, stack.id);
    insert.bind(2, *stack_text);
    insert.bind(3, now_ms());
    insert.exec();
  }
  {
    SQLite::Statement insert(
        state.db,
        "INSERT OR REPLACE INTO dyno_runs (id, vehicle_id, corner, stack_id, piston_id, json, created_at)\n"
        "         VALUES (?1,?2,?3,?4,?5,?6,?7)");
    insert.bind(1, run.id);
    insert.bind(2, run.vehicle_id);
    insert.bind(3, corner);
    insert.bind(4, run.stack_id);
    insert.bind(5, run.piston_id);
    insert.bind(6, *run_text);
    insert.bind(7, now_ms());
    insert.exec();
  }
  if (auto written = upsert_piston(state.db, refitted); !written) return Err{written.error()};
  {
    SQLite::Statement insert(
        state.db, "INSERT OR REPLACE INTO corrections (id, run_id, json, created_at) VALUES (?1,?2,?3,?4)");
    insert.bind(1, correction_id);
    insert.bind(2, run.id);
    insert.bind(3, *diagnosis_text);
    insert.bind(4, now_ms());
    insert.exec();
  }
  {
    SQLite::Statement insert(
        state.db,
        "INSERT OR REPLACE INTO sessions (id, vehicle_id, corner, json, created_at) VALUES (?1,?2,?3,?4,?5)");
    insert.bind(1, session_id);
    insert.bind(2, run.vehicle_id);
    insert.bind(3, corner);
    insert.bind(4, session_text);
    insert.bind(5, now_ms());
    insert.exec();
  }
  tx.commit();

  return std::move(correction->answer);
}

}  // namespace quenra::commands

#pragma once
// The correction loop of one measured dyno run: the corner's target on the run's grid, the
// curve the stack should have given, the refitted piston, the zone diagnosis and a corrected
// stack from the refitted piston.
#include <optional>

#include "quenra/records/dyno_run.h"
#include "quenra/records/piston.h"
#include "quenra/records/results.h"
#include "quenra/records/shim.h"
#include "quenra/records/shock_setup.h"
#include "quenra/records/vehicle.h"
#include "quenra/result.h"

namespace quenra {

struct RunCorrection {
  CorrectionResult answer;                // the curves, the fit's residual and state, the diagnosis, the suggestion
  Piston refitted;                        // the piston as given with the fitted calibration, state and run count
  double target_vs_measured_rms_n = 0.0;  // rms_difference of the run's curve and the target
};

// Everything runs on the run's own grid. The prediction before the correction uses the piston as
// given; the suggestion uses the refitted one, with the given gas pressure (Pa). The configuration
// is resolve_target_config's. Answers the text of calibration_input_error, then of
// suggest_input_error, for inputs that cannot be fitted or searched; a caller that takes the run
// from outside refuses a curve shorter than its grid first (curve_length_error).
Result<RunCorrection> correct_from_run(const Vehicle& vehicle, const ShockSetup& shock, const Piston& piston,
                                       const DynoRun& run, const StackSetup& stack,
                                       const std::optional<TargetConfig>& config, double gas_pressure_pa);

}  // namespace quenra

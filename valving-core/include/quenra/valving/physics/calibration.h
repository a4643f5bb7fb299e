#pragma once
// Refitting a piston's calibration to measured dyno runs, and grading the fit.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quenra/records/curve.h"
#include "quenra/records/piston.h"
#include "quenra/records/shim.h"
#include "quenra/records/shock_setup.h"

namespace quenra {

// One measured run; the records are borrowed from the caller and must outlive the run.
struct CalibrationRun {
  std::reference_wrapper<const ShockSetup> shock;
  std::reference_wrapper<const StackSetup> stack;
  std::reference_wrapper<const DampingCurve> measured;
};

struct CalibrationFit {
  CalibrationParams params;
  double rms_n = 0.0;              // lowest cost found, both sides of every run
  double mean_abs_force_n = 0.0;   // mean magnitude of the measured forces compared
  double relative_residual = 0.0;  // rms_n / mean_abs_force_n, or rms_n when the mean is not positive
  std::uint64_t backing_runs = 0;  // the piston's count plus the runs of this fit, saturating
  CalibrationState calibration_state = CalibrationState::theoretical;
};

// The minimiser's four coordinates as parameters: the three scales clamped to [0.3, 3.0], the
// offset taken from MPa to Pa and clamped to [-1e6, 6e6]. A coordinate that is not a number
// gives a parameter that is not a number. Reads the first four entries; needs at least four.
CalibrationParams params_from_vector(std::span<const double> x);

// Why these runs cannot be fitted, or nothing when they can: the piston cannot be evaluated
// (its bleed range), or a measured curve holds fewer compression or rebound values than the
// points compared (the smaller of its grid and `grid`). The command checks this before fitting.
std::optional<std::string> calibration_input_error(const Piston& piston, const std::vector<CalibrationRun>& runs,
                                                   const VelocityGrid& grid);

// RMS (N) of predicted minus measured forces over every run and both sides, for the piston
// with its calibration taken from `x`; 0 when nothing is compared. Needs inputs that pass
// calibration_input_error (throws PhysicsFault otherwise rather than read past an array).
double calibration_cost(const Piston& piston, const std::vector<CalibrationRun>& runs, const VelocityGrid& grid,
                        std::span<const double> x);

// The state a fit earns from its run count and relative residual; a residual that is not a
// number earns theoretical.
CalibrationState grade_calibration(std::uint64_t backing_runs, double relative_residual);

// Fits the piston's calibration to the runs with at most 2000 Nelder-Mead iterations. Throws
// PhysicsFault("calibration needs at least one run") for an empty list, PhysicsFault with the
// text of calibration_input_error for inputs it refuses, and PhysicsFault("the fitted
// calibration is not finite") rather than hand out a fit that must never be stored.
CalibrationFit calibrate(const Piston& piston, const std::vector<CalibrationRun>& runs, const VelocityGrid& grid);

}  // namespace quenra

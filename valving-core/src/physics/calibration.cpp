/*
 * Fits a piston's four calibration numbers to measured runs with Nelder-Mead, over a vector whose
 * fourth entry is the lift offset in MPa, and grades the result. calibrate checks its inputs with
 * calibration_input_error, then minimises cost_with, which writes each trial vector into one
 * working copy of the piston and sums the squared rebound and compression misses of
 * predict_curve_at over the compared points of every run. Afterwards it derives the mean measured
 * force, the relative residual, the saturating run count and the state, and refuses any result
 * that is not finite.
 */
#include "quenra/valving/physics/calibration.h"

#include <cmath>
#include <limits>
#include <vector>

#include "quenra/valving/curve.h"
#include "quenra/valving/fault.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/optimize.h"

namespace quenra {
namespace {

// The minimiser moves the lift offset in MPa, so that its steps are of the same size as those of
// the three dimensionless scales.
constexpr double kPaPerMpa = 1000000.0;

// Clamp that lets a value that is not a number through, so a broken coordinate stays visible.
double clamp_keep_nan(double value, double lower, double upper) {
  if (std::isnan(value)) return value;
  // On the scale range, 5.0 becomes 3.0 and 0.1 becomes 0.3.
  return std::min(upper, std::max(lower, value));
}

// The points compared for a run: those both its measured grid and the calibration grid hold.
std::size_t compared_points(const CalibrationRun& run, const VelocityGrid& grid) {
  // When one grid is longer than the other, only the shorter length is compared.
  return std::min(run.measured.get().grid.points_mps.size(), grid.points_mps.size());
}

void require_fittable(const Piston& piston, const std::vector<CalibrationRun>& runs, const VelocityGrid& grid) {
  if (auto error = calibration_input_error(piston, runs, grid)) throw PhysicsFault(*error);
}

// The cost with `model` as the piston; only its calibration is overwritten.
double cost_with(Piston& model, const std::vector<CalibrationRun>& runs, const VelocityGrid& grid,
                 std::span<const double> x) {
  // Writing the calibration is the only change between evaluations; the rest of the model stays as
  // copied.
  model.calibration = params_from_vector(x);
  double sum = 0.0;
  std::size_t count = 0;
  for (const CalibrationRun& run : runs) {
    // predicted lies on the calibration grid, and index i is matched to the measured curve's i-th
    // value by position, not by velocity.
    const DampingCurve predicted = predict_curve_at(run.shock, model, run.stack, grid, kMidStroke);
    const DampingCurve& measured = run.measured;
    const std::size_t m = compared_points(run, grid);
    for (std::size_t i = 0; i < m; ++i) {
      const double dr = predicted.rebound_n[i] - measured.rebound_n[i];
      const double dc = predicted.compression_n[i] - measured.compression_n[i];
      sum += dr * dr + dc * dc;
    }
    // Each compared point counts twice, once per side, so the result is the RMS over both sides.
    count += 2 * m;
  }
  return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Tests b against the room left below max, so a + b never wraps; max - 1 plus 5 gives max.
  return b > max - a ? max : a + b;
}

bool all_finite(const CalibrationFit& fit) {
  const CalibrationParams& p = fit.params;
  return std::isfinite(p.area_scale) && std::isfinite(p.bleed_coeff_scale) && std::isfinite(p.discharge_coeff_scale) &&
         std::isfinite(p.stack_lift_offset_pa) && std::isfinite(fit.rms_n) && std::isfinite(fit.mean_abs_force_n) &&
         std::isfinite(fit.relative_residual);
}

}  // namespace

CalibrationParams params_from_vector(std::span<const double> x) {
  if (x.size() < 4) throw PhysicsFault("calibration vector needs four entries");
  return CalibrationParams{
      clamp_keep_nan(x[0], 0.3, 3.0),
      clamp_keep_nan(x[1], 0.3, 3.0),
      clamp_keep_nan(x[2], 0.3, 3.0),
      clamp_keep_nan(x[3] * kPaPerMpa, -1000000.0, 6000000.0),
  };
}

std::optional<std::string> calibration_input_error(const Piston& piston, const std::vector<CalibrationRun>& runs,
                                                   const VelocityGrid& grid) {
  if (auto error = piston_model_error(piston)) return error;
  // Reports only the first short run, numbered from 1.
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (auto shortfall = curve_count_error(runs[r].measured, compared_points(runs[r], grid), "forces")) {
      return "measured curve of run " + std::to_string(r + 1) + *shortfall;
    }
  }
  return std::nullopt;
}

double calibration_cost(const Piston& piston, const std::vector<CalibrationRun>& runs, const VelocityGrid& grid,
                        std::span<const double> x) {
  require_fittable(piston, runs, grid);
  Piston model = piston;
  return cost_with(model, runs, grid, x);
}

CalibrationState grade_calibration(std::uint64_t backing_runs, double relative_residual) {
  CalibrationState state;
  if (backing_runs == 0) {
    state = CalibrationState::theoretical;
  } else if (backing_runs < 3 || relative_residual > 0.15) {
    state = CalibrationState::partially_calibrated;
  } else {
    state = CalibrationState::calibrated;
  }
  // A residual that is not a number says nothing of the fit, so it earns no grade.
  if (relative_residual > 0.35 || std::isnan(relative_residual)) state = CalibrationState::theoretical;
  return state;
}

CalibrationFit calibrate(const Piston& piston, const std::vector<CalibrationRun>& runs, const VelocityGrid& grid) {
  if (runs.empty()) throw PhysicsFault("calibration needs at least one run");
  require_fittable(piston, runs, grid);

  // One working copy of the piston for the whole fit: each evaluation only swaps its calibration.
  Piston model = piston;
  const Objective cost = [&](std::span<const double> x) { return cost_with(model, runs, grid, x); };
  const CalibrationParams& start = piston.calibration;
  // The simplex starts from the piston's current calibration, with its offset converted to MPa,
  // and takes steps of 0.4 on each scale and 0.5 MPa on the offset.
  const NelderMeadSummary best =
      nelder_mead(cost, {.x0 = {start.area_scale, start.bleed_coeff_scale, start.discharge_coeff_scale,
                                start.stack_lift_offset_pa / kPaPerMpa},
                         .steps = {0.4, 0.4, 0.4, 0.5},
                         .max_iterations = 2000});

  CalibrationFit fit;
  // best.x is clamped again here, so the stored params match what cost_with evaluated.
  fit.params = params_from_vector(best.x);
  // best.cost is plus infinity when no finite cost was seen, which all_finite then refuses.
  fit.rms_n = best.cost;

  double force_sum = 0.0;
  std::size_t force_count = 0;
  for (const CalibrationRun& run : runs) {
    const DampingCurve& measured = run.measured;
    const std::size_t m = compared_points(run, grid);
    for (std::size_t i = 0; i < m; ++i) {
      force_sum += std::fabs(measured.compression_n[i]) + std::fabs(measured.rebound_n[i]);
    }
    force_count += 2 * m;
  }
  fit.mean_abs_force_n = force_count == 0 ? 0.0 : force_sum / static_cast<double>(force_count);
  // An RMS of 30 N over a mean force of 600 N gives 0.05.
  fit.relative_residual = fit.mean_abs_force_n > 0.0 ? fit.rms_n / fit.mean_abs_force_n : fit.rms_n;
  fit.backing_runs = saturating_add(piston.backing_runs, runs.size());
  fit.calibration_state = grade_calibration(fit.backing_runs, fit.relative_residual);

  if (!all_finite(fit)) throw PhysicsFault("the fitted calibration is not finite");
  return fit;
}

}  // namespace quenra

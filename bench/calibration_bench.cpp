// Piston calibration as a dyno import runs it: one measured run on an eight-point grid. Counters
// give the work behind the time: minimiser iterations, cost evaluations and forward-model runs.
#include <benchmark/benchmark.h>

#include <vector>

#include "quenra/valving/curve.h"
#include "quenra/valving/fault.h"
#include "quenra/valving/physics/builtins.h"
#include "quenra/valving/physics/calibration.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/optimize.h"

namespace quenra {
namespace {

struct Scene {
  ShockSetup shock;
  Piston piston;
  StackSetup stack;
  VelocityGrid grid;
  DampingCurve measured;
};

// A King 2.5 on a typical stack, measured on a dyno where the real piston flows differently
// from the theoretical one.
Scene king25_on_the_dyno() {
  Scene s;
  s.piston = default_pistons().at(3);
  s.shock.bore_m = s.piston.bore_m;
  s.shock.shaft_m = s.piston.shaft_m;
  s.stack.id = "dyno";
  s.stack.compression.shims = {{0.0604, 0.0127, 0.000254, 4, ShimRole::face},
                               {0.0423, 0.0127, 0.000254, 1, ShimRole::clamp}};
  s.stack.rebound.shims = {{0.0616, 0.0127, 0.0003048, 3, ShimRole::face},
                           {0.0423, 0.0127, 0.0003048, 1, ShimRole::clamp}};
  s.stack.bleed_area_m2 = 1.5e-6;
  s.stack.gas_pressure_pa = 150.0 * 6894.757293168;
  s.grid = default_velocity_grid();
  Piston real = s.piston;
  real.calibration = {1.3, 0.8, 0.9, 300000.0};
  s.measured = predict_curve_at(s.shock, real, s.stack, s.grid, 0.5);
  return s;
}

void count_work(benchmark::State& state, const Scene& s, const std::vector<CalibrationRun>& runs) {
  const CalibrationParams& c = s.piston.calibration;
  const NelderMeadSummary summary =
      nelder_mead([&](std::span<const double> x) { return calibration_cost(s.piston, runs, s.grid, x); },
                  {.x0 = {c.area_scale, c.bleed_coeff_scale, c.discharge_coeff_scale, c.stack_lift_offset_pa / 1e6},
                   .steps = {0.4, 0.4, 0.4, 0.5},
                   .max_iterations = 2000});
  state.counters["iterations"] = static_cast<double>(summary.iterations);
  state.counters["cost_evals"] = static_cast<double>(summary.evaluations);
  state.counters["forward_runs"] = static_cast<double>(summary.evaluations * runs.size());
}

void BM_CalibrateTypical(benchmark::State& state) {
  const Scene s = king25_on_the_dyno();
  const std::vector<CalibrationRun> runs{{s.shock, s.stack, s.measured}};
  for (auto _ : state) benchmark::DoNotOptimize(calibrate(s.piston, runs, s.grid));
  count_work(state, s, runs);
}
BENCHMARK(BM_CalibrateTypical)->Unit(benchmark::kMillisecond);

// The most work a fit can take: forces so large that every cost overflows, so the minimiser
// never converges and every one of the 2000 steps is a shrink (12005 evaluations in all). The
// fit is then refused as not finite.
void BM_CalibrateFullLimit(benchmark::State& state) {
  Scene s = king25_on_the_dyno();
  for (double& f : s.measured.compression_n) f = 1e300;
  const std::vector<CalibrationRun> runs{{s.shock, s.stack, s.measured}};
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(calibrate(s.piston, runs, s.grid));
    } catch (const PhysicsFault&) {
    }
  }
  count_work(state, s, runs);
}
BENCHMARK(BM_CalibrateFullLimit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenra

BENCHMARK_MAIN();

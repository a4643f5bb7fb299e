// The stack and bleed search as the suggest command and a dyno import run it: one corner target on
// an eight-point grid. Counters give the work behind the time: forward-model runs per search and,
// per run, the sides it computes.
#include <benchmark/benchmark.h>

#include "quenra/records/use_case.h"
#include "quenra/valving/curve.h"
#include "quenra/valving/physics/builtins.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/inverse.h"
#include "quenra/valving/physics/optimize.h"
#include "quenra/valving/physics/target.h"

namespace quenra {
namespace {

struct Scene {
  ShockSetup shock;
  Piston piston;
  VelocityGrid grid;
  DampingCurve target;
  InverseConfig config;
};

Scene desert_truck_rear() {
  Scene s;
  s.piston = default_pistons().at(3);  // King 2.5
  s.shock.brand = Brand::King;
  s.shock.bore_m = s.piston.bore_m;
  s.shock.shaft_m = s.piston.shaft_m;
  s.shock.stroke_m = 0.35;
  s.shock.piston_id = s.piston.id;
  s.shock.motion_ratio = MotionRatioDirect{1.6};
  s.shock.spring = SpringSingle{95000.0};
  s.shock.shocks_per_corner = 1;
  const UseCase use = default_use_case();
  s.grid = velocity_grid_for_use_case(use, 1.6);
  s.target = compute_corner_target(620.0, 80.0, s.shock, target_config_for_use_case(use), s.grid).target_curve;
  s.config = inverse_config(s.shock.bore_m, 150.0 * 6894.757293168);
  return s;
}

// Forward-model runs of one search, counted by repeating its steps with the public pieces:
// two exhaustive searches, the bleed tuning's evaluations and the final prediction.
double forward_runs_per_search(const Scene& s) {
  const double lo = s.piston.bleed_area_min_m2;
  const double hi = s.piston.bleed_area_max_m2;
  const double bleed0 = (lo + hi) * 0.5;
  const StackCandidate comp = best_stack_for_bleed(s.shock, s.piston, s.config, bleed0, s.target, s.grid, true);
  const NelderMeadSummary tuned = nelder_mead(
      [&](std::span<const double> x) {
        const double b = x[0] < lo ? lo : (x[0] > hi ? hi : x[0]);
        return candidate_cost(s.shock, s.piston, comp.shims, b, s.config.gas_pressure_pa, 0.0, s.target, s.grid, true);
      },
      {.x0 = {bleed0}, .steps = {(hi - lo) * 0.25}, .max_iterations = 80});
  const double per_side_search =
      static_cast<double>(s.config.od_options_m.size() * s.config.thickness_options_m.size() * s.config.max_face_count);
  return 2.0 * per_side_search + static_cast<double>(tuned.evaluations) + 1.0;
}

void BM_SuggestStack(benchmark::State& state) {
  const Scene s = desert_truck_rear();
  for (auto _ : state) {
    benchmark::DoNotOptimize(suggest_stack(s.shock, s.piston, s.target, s.config, s.grid));
  }
  state.counters["grid_points"] = static_cast<double>(s.grid.points_mps.size());
  state.counters["forward_runs"] = forward_runs_per_search(s);
}
BENCHMARK(BM_SuggestStack)->Unit(benchmark::kMillisecond);

// Flow evaluations behind one side of a prediction, from its pressure differences: per point the
// bracket takes one evaluation per doubling from 1e5 Pa plus the one that stops it (none for the
// stop at the 6.9e7 Pa limit), then 60 bisection steps.
double flow_evaluations(const std::vector<double>& forces, double area_m2, double gas_force_n) {
  double total = 0.0;
  for (const double f : forces) {
    const double dp = (f - gas_force_n) / area_m2;
    int doublings = 0;
    double top = 1e5;
    while (top < 6.9e7 && top < dp) {
      top *= 2.0;
      ++doublings;
    }
    total += 60.0 + doublings + (top < 6.9e7 ? 1.0 : 0.0);
  }
  return total;
}

double bore_area(const ShockSetup& s) { return 3.141592653589793 * (s.bore_m / 2) * (s.bore_m / 2); }
double shaft_area(const ShockSetup& s) { return 3.141592653589793 * (s.shaft_m / 2) * (s.shaft_m / 2); }

// One candidate as the search prices it, and a full two-sided prediction for comparison.
void BM_CandidateCost(benchmark::State& state) {
  const Scene s = desert_truck_rear();
  const StackCandidate c = best_stack_for_bleed(s.shock, s.piston, s.config, 1e-6, s.target, s.grid, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        candidate_cost(s.shock, s.piston, c.shims, 1e-6, s.config.gas_pressure_pa, 0.0, s.target, s.grid, true));
  }
  const StackSetup setup{"candidate", {c.shims}, {c.shims}, 1e-6, s.config.gas_pressure_pa, 0.0};
  state.counters["flow_evals"] = flow_evaluations(predict_side_at(s.shock, s.piston, setup, s.grid, 0.5, true),
                                                  bore_area(s.shock), s.config.gas_pressure_pa * shaft_area(s.shock));
}
BENCHMARK(BM_CandidateCost)->Unit(benchmark::kMicrosecond);

void BM_PredictCurve(benchmark::State& state) {
  const Scene s = desert_truck_rear();
  const StackSetup stack = suggest_stack(s.shock, s.piston, s.target, s.config, s.grid).stack;
  for (auto _ : state) benchmark::DoNotOptimize(predict_curve(s.shock, s.piston, stack, s.grid));
  const DampingCurve curve = predict_curve(s.shock, s.piston, stack, s.grid);
  const double gas = stack.gas_pressure_pa * shaft_area(s.shock);
  state.counters["flow_evals"] = flow_evaluations(curve.compression_n, bore_area(s.shock), gas) +
                                 flow_evaluations(curve.rebound_n, bore_area(s.shock) - shaft_area(s.shock), -gas);
}
BENCHMARK(BM_PredictCurve)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenra

BENCHMARK_MAIN();

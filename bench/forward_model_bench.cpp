// The forward model is the inner loop of the calibration and the stack search: time one whole
// prediction on the default grid and on grids of 1, 32 and 256 points.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quenra/valving/curve.h"
#include "quenra/valving/physics/builtins.h"
#include "quenra/valving/physics/forward_model.h"

namespace {

using namespace quenra;

ShockSetup bench_shock() {
  ShockSetup s;
  s.bore_m = 0.0508;
  s.shaft_m = 0.015875;
  s.bypass_tubes = {BypassTube{true, 2e-5, 0.2, 0.6}};
  return s;
}

// A two-stage compression stack and a single-stage rebound stack.
StackSetup bench_stack() {
  StackSetup st;
  st.compression.shims = {Shim{0.04572, 0.0127, 0.000254, 3, ShimRole::face},
                          Shim{0.0381, 0.0127, 0.000254, 1, ShimRole::clamp}};
  st.rebound.shims = {Shim{0.04572, 0.0127, 0.0002032, 4, ShimRole::face}};
  st.bleed_area_m2 = 1e-6;
  st.gas_pressure_pa = 1.379e6;
  st.crossover_gap_m = 0.00005;
  return st;
}

// n points evenly from 0.5 to 30 in/s.
VelocityGrid even_grid(std::size_t n) {
  VelocityGrid g;
  for (std::size_t i = 0; i < n; ++i) {
    const double ips = n == 1 ? 10.0 : 0.5 + 29.5 * static_cast<double>(i) / static_cast<double>(n - 1);
    g.points_mps.push_back(ips * 0.0254);
  }
  return g;
}

void time_predictions(benchmark::State& state, const ShockSetup& shock, const VelocityGrid& grid) {
  const Piston piston = default_pistons().front();
  const StackSetup stack = bench_stack();
  for (auto _ : state) {
    DampingCurve curve = predict_curve(shock, piston, stack, grid);
    benchmark::DoNotOptimize(curve);
  }
}

void run(benchmark::State& state, const VelocityGrid& grid) {
  time_predictions(state, bench_shock(), grid);
  state.counters["points"] = static_cast<double>(grid.points_mps.size());
}

void BM_PredictCurveDefaultGrid(benchmark::State& state) { run(state, default_velocity_grid()); }
BENCHMARK(BM_PredictCurveDefaultGrid)->Unit(benchmark::kMicrosecond);

void BM_PredictCurvePoints(benchmark::State& state) { run(state, even_grid(static_cast<std::size_t>(state.range(0)))); }
BENCHMARK(BM_PredictCurvePoints)->Arg(1)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

// Without bypass tubes: the stack search's usual case.
void BM_PredictCurveDefaultGridNoTubes(benchmark::State& state) {
  ShockSetup shock = bench_shock();
  shock.bypass_tubes.clear();
  time_predictions(state, shock, default_velocity_grid());
}
BENCHMARK(BM_PredictCurveDefaultGridNoTubes)->Unit(benchmark::kMicrosecond);

// A different stack and bleed each call, as in the stack search, so that no branch history
// learned from one repeated input flatters the time.
void BM_PredictCurveDefaultGridVaryingStacks(benchmark::State& state) {
  const ShockSetup shock = bench_shock();
  const Piston piston = default_pistons().front();
  const VelocityGrid grid = default_velocity_grid();
  std::vector<StackSetup> stacks;
  for (std::uint32_t faces = 1; faces <= 8; ++faces) {
    for (int t = 0; t < 8; ++t) {
      StackSetup st = bench_stack();
      st.compression.shims[0].count = faces;
      st.compression.shims[0].thickness_m = (0.006 + 0.002 * t) * 0.0254;
      st.rebound.shims[0].count = 9 - faces;
      st.bleed_area_m2 = 3e-7 * (1 + t);
      stacks.push_back(st);
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    DampingCurve curve = predict_curve(shock, piston, stacks[i], grid);
    benchmark::DoNotOptimize(curve);
    i = (i + 1) % stacks.size();
  }
}
BENCHMARK(BM_PredictCurveDefaultGridVaryingStacks)->Unit(benchmark::kMicrosecond);

}  // namespace

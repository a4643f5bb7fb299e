/*
 * Suggests compression and rebound shim stacks and a bleed area so that the forward model matches
 * a target curve. suggest_stack validates its inputs, then grid-searches face shim OD, thickness
 * and count for the compression side at the middle of the piston's bleed range. Next it tunes the
 * bleed with Nelder–Mead against that compression stack, then grid-searches the rebound side at
 * the tuned bleed. Finally it predicts the full curve, its RMS miss and the four worst points.
 * inverse_config builds the option lists that the searches walk.
 */
#include "quenra/valving/physics/inverse.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quenra/valving/curve.h"
#include "quenra/valving/fault.h"
#include "quenra/valving/physics/builtins.h"
#include "quenra/valving/physics/forward_model.h"
#include "quenra/valving/physics/optimize.h"

namespace quenra {
namespace {

constexpr const char* kNoOptions = "inverse config had no options";

double clamp_to(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

// A candidate is `count` identical face shims of the given size plus one clamp shim.
std::vector<Shim> candidate_stack(const InverseConfig& config, double od_m, double thickness_m, std::uint32_t count) {
  // Same clamp shim for every OD, never thinner than 0.2 mm.
  const double clamp_od = 0.7 * config.od_options_m.front();
  return {
      Shim{od_m, config.inner_diameter_m, thickness_m, count, ShimRole::face},
      Shim{clamp_od, config.inner_diameter_m, std::max(thickness_m, 0.0002), 1, ShimRole::clamp},
  };
}

// Larger |delta_n| first. A difference that is not a number ranks before every number, so the
// order stays a strict weak order and such a point is shown rather than hidden.
bool misses_more(const WorstRegion& a, const WorstRegion& b) {
  const double x = std::fabs(a.delta_n);
  const double y = std::fabs(b.delta_n);
  // For example, |NaN| against 5 ranks the NaN first, and two NaNs compare equal.
  if (std::isnan(x)) return !std::isnan(y);
  if (std::isnan(y)) return false;
  return x > y;
}

}  // namespace

InverseConfig inverse_config(double bore_m, double gas_pressure_pa) {
  std::vector<double> ods;
  for (const ShimOption& option : shim_options_for_bore(bore_m)) {
    // A size that is not finite makes no shim, and would leave the order undefined (NaN).
    if (std::isfinite(option.od_m)) ods.push_back(option.od_m);
  }
  // Sorting first lets the duplicate check below compare each size only with the last one kept.
  std::stable_sort(ods.begin(), ods.end());

  InverseConfig config;
  for (const double od : ods) {
    // A size within 1e-6 m of the last kept size is dropped: 0.02, 0.0200005 and 0.021 keep 0.02
    // and 0.021.
    if (config.od_options_m.empty() || !(std::fabs(od - config.od_options_m.back()) < 1e-6)) {
      config.od_options_m.push_back(od);
    }
  }
  config.thickness_options_m = {0.0001524, 0.0002032, 0.000254, 0.0003048, 0.000381, 0.000508};
  config.inner_diameter_m = 0.0127;
  config.gas_pressure_pa = gas_pressure_pa;
  config.crossover_gap_m = 0.0;
  // Count runs from 1 to this value, so each OD and thickness pair gives six candidates.
  config.max_face_count = 6;
  return config;
}

std::optional<std::string> suggest_input_error(const Piston& piston, const DampingCurve& target,
                                               const VelocityGrid& grid) {
  if (auto error = piston_model_error(piston)) return error;
  // The shortfall text is appended directly after "target curve".
  if (auto shortfall = curve_count_error(target, grid.points_mps.size(), "forces")) {
    return "target curve" + *shortfall;
  }
  return std::nullopt;
}

double candidate_cost(const ShockSetup& shock, const Piston& piston, const std::vector<Shim>& shims,
                      double bleed_area_m2, double gas_pressure_pa, double crossover_gap_m, const DampingCurve& target,
                      const VelocityGrid& grid, bool compression_side) {
  // Both stacks get the same shims, since only the side being compared is predicted.
  const StackSetup setup{"candidate",   ShimStack{shims}, ShimStack{shims},
                         bleed_area_m2, gas_pressure_pa,  crossover_gap_m};
  // Only the side compared is computed: the same values as that side of the whole curve.
  const std::vector<double> p = predict_side_at(shock, piston, setup, grid, kMidStroke, compression_side);
  const std::vector<double>& t = compression_side ? target.compression_n : target.rebound_n;
  // The comparison covers only points present in both the grid and the target side.
  const std::size_t m = std::min(grid.points_mps.size(), t.size());
  // With no comparable points the cost is 0.
  if (m == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double d = p[i] - t[i];
    sum += d * d;
  }
  // Example: differences of 3 N and 4 N give sqrt(25 / 2) ≈ 3.54 N.
  return std::sqrt(sum / static_cast<double>(m));
}

StackCandidate best_stack_for_bleed(const ShockSetup& shock, const Piston& piston, const InverseConfig& config,
                                    double bleed_area_m2, const DampingCurve& target, const VelocityGrid& grid,
                                    bool compression_side) {
  // This check runs before candidate_stack reads front() of the OD list.
  if (config.od_options_m.empty()) throw PhysicsFault(kNoOptions);
  StackCandidate best;
  bool have_best = false;
  for (const double od : config.od_options_m) {
    for (const double t : config.thickness_options_m) {
      for (std::uint32_t count = 1; count <= config.max_face_count; ++count) {
        std::vector<Shim> shims = candidate_stack(config, od, t, count);
        const double cost = candidate_cost(shock, piston, shims, bleed_area_m2, config.gas_pressure_pa,
                                           config.crossover_gap_m, target, grid, compression_side);
        // Strictly lower only: the earliest of equal costs wins, and NaN never replaces.
        if (!have_best || cost < best.cost) {
          best.shims = std::move(shims);
          best.cost = cost;
          have_best = true;
        }
      }
    }
  }
  // This is reached when the thickness list is empty or max_face_count is 0.
  if (!have_best) throw PhysicsFault(kNoOptions);
  return best;
}

StackSuggestion suggest_stack(const ShockSetup& shock, const Piston& piston, const DampingCurve& target,
                              const InverseConfig& config, const VelocityGrid& grid) {
  if (auto error = suggest_input_error(piston, target, grid)) throw PhysicsFault(*error);

  const double lo = piston.bleed_area_min_m2;
  const double hi = piston.bleed_area_max_m2;
  // The search starts the bleed at the middle of the piston's range.
  const double bleed0 = (lo + hi) * 0.5;

  const StackCandidate compression = best_stack_for_bleed(shock, piston, config, bleed0, target, grid, true);

  // Tune the bleed for the compression stack just found; the minimiser's own rule turns a cost
  // that is not finite into plus infinity.
  const Objective bleed_cost = [&](std::span<const double> x) {
    // Trial points outside the range are costed at the nearest bound.
    return candidate_cost(shock, piston, compression.shims, clamp_to(x[0], lo, hi), config.gas_pressure_pa,
                          config.crossover_gap_m, target, grid, true);
  };
  const NelderMeadSummary tuned =
      nelder_mead(bleed_cost, {.x0 = {bleed0}, .steps = {(hi - lo) * 0.25}, .max_iterations = 80});
  // The best vertex may lie outside the range, so it is clamped to the bleed that was actually
  // costed.
  const double bleed = clamp_to(tuned.x[0], lo, hi);

  // The bleed was tuned only against the compression cost; rebound is then fitted at that bleed.
  const StackCandidate rebound = best_stack_for_bleed(shock, piston, config, bleed, target, grid, false);

  StackSuggestion suggestion;
  suggestion.stack = StackSetup{"suggested", ShimStack{compression.shims}, ShimStack{rebound.shims},
                                bleed,       config.gas_pressure_pa,       config.crossover_gap_m};
  // The curve is predicted at mid stroke, the same stroke fraction the costs used.
  suggestion.predicted = predict_curve_at(shock, piston, suggestion.stack, grid, kMidStroke);
  suggestion.rms_n = rms_difference(suggestion.predicted, target);

  std::vector<WorstRegion> regions;
  regions.reserve(2 * grid.points_mps.size());
  for (std::size_t j = 0; j < grid.points_mps.size(); ++j) {
    for (const bool comp : {true, false}) {
      const double predicted = (comp ? suggestion.predicted.compression_n : suggestion.predicted.rebound_n)[j];
      const double wanted = (comp ? target.compression_n : target.rebound_n)[j];
      const double delta = predicted - wanted;
      // A target within 1e-6 of zero gives a relative miss of 0.
      const double relative = std::fabs(wanted) > 1e-6 ? delta / wanted : 0.0;
      regions.push_back(WorstRegion{grid.points_mps[j], comp, delta, relative});
    }
  }
  // The stable sort keeps grid order, compression before rebound, among equal misses; only the
  // first four are kept.
  std::stable_sort(regions.begin(), regions.end(), misses_more);
  if (regions.size() > 4) regions.resize(4);
  suggestion.worst_regions = std::move(regions);
  return suggestion;
}

}  // namespace quenra

#pragma once
// The stack and bleed search: the shim stacks and bleed area that best fit a target curve.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quenra/records/curve.h"
#include "quenra/records/piston.h"
#include "quenra/records/results.h"
#include "quenra/records/shim.h"
#include "quenra/records/shock_setup.h"

namespace quenra {

// The option set of one search; built by inverse_config, never stored.
struct InverseConfig {
  std::vector<double> od_options_m;         // distinct outer diameters, ascending
  std::vector<double> thickness_options_m;  // 0.006 to 0.020 in, in order
  double inner_diameter_m = 0.0;            // of every suggested shim
  double gas_pressure_pa = 0.0;
  double crossover_gap_m = 0.0;
  std::uint32_t max_face_count = 0;
};

// The options for a bore: the distinct shim ODs of that bore (an OD that is not finite is left
// out, so a bore that is not finite gives none and the search refuses it), the six thicknesses,
// a 0.5 in inner diameter, the given gas pressure, no crossover gap and up to six face shims.
InverseConfig inverse_config(double bore_m, double gas_pressure_pa);

// Why the search cannot run for this piston and target, or nothing when it can: the piston's
// bleed range is not a valid clamp range, or the target holds fewer compression or rebound
// values than the grid has points. The commands check this before searching.
std::optional<std::string> suggest_input_error(const Piston& piston, const DampingCurve& target,
                                               const VelocityGrid& grid);

// The one-side RMS miss (N) of a shim list used as the stack of both sides, over the points
// that both the grid and the target's side cover; 0 when there are none.
double candidate_cost(const ShockSetup& shock, const Piston& piston, const std::vector<Shim>& shims,
                      double bleed_area_m2, double gas_pressure_pa, double crossover_gap_m, const DampingCurve& target,
                      const VelocityGrid& grid, bool compression_side);

struct StackCandidate {
  std::vector<Shim> shims;  // a face group and one clamp shim
  double cost = 0.0;
};

// The exhaustive search of one side at one bleed area: every OD, thickness and face count, the
// earliest of equal costs winning. Throws PhysicsFault("inverse config had no options") when
// the config offers nothing to try.
StackCandidate best_stack_for_bleed(const ShockSetup& shock, const Piston& piston, const InverseConfig& config,
                                    double bleed_area_m2, const DampingCurve& target, const VelocityGrid& grid,
                                    bool compression_side);

// The suggested stack ("suggested"), its predicted curve, RMS miss against the target and up
// to four worst points (largest |delta_n| first; equal sizes in grid order, compression first; a
// difference that is not a number ranks before every number). Throws PhysicsFault with the
// text of suggest_input_error for inputs it refuses, and "inverse config had no options".
StackSuggestion suggest_stack(const ShockSetup& shock, const Piston& piston, const DampingCurve& target,
                              const InverseConfig& config, const VelocityGrid& grid);

}  // namespace quenra

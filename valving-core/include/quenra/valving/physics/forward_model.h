#pragma once
// The forward model: the damping curve of a shock from its setup, piston and shim stacks.
#include <optional>
#include <string>
#include <vector>

#include "quenra/records/curve.h"
#include "quenra/records/piston.h"
#include "quenra/records/shim.h"
#include "quenra/records/shock_setup.h"

namespace quenra {

// Halfway along the stroke, the piston's position (a fraction of the stroke) for every prediction
// the program makes; only the open bypass tubes depend on it.
inline constexpr double kMidStroke = 0.5;

// Stiffness of one side's stack, in Pa per m of lift.
struct StackStiffness {
  double stage1 = 0.0;           // face and crossover shims; +inf when they give nothing
  double stage2 = 0.0;           // stage1 plus the clamp shims; +inf when stage1 is
  double crossover_gap_m = 0.0;  // lift at which stage 2 takes over; never negative
  bool operator==(const StackStiffness&) const = default;
};

StackStiffness stack_stiffness(const ShimStack& stack, double crossover_gap_m);

// The check a caller makes before predicting with a stored or imported piston: an error text when
// the piston's bleed range is not a valid clamp range (a bound that is not a number, or the
// minimum above the maximum), nothing otherwise. The model itself stays defined for such a
// piston: it then uses the stack's bleed area unclamped.
std::optional<std::string> piston_model_error(const Piston& piston);

// The curve at the given stroke fraction (which only decides the open bypass tubes).
DampingCurve predict_curve_at(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                              const VelocityGrid& grid, double stroke_fraction);

// One side of predict_curve_at alone (compression_n when compression_side is true, else
// rebound_n): the same bits for half the work, for callers that compare only that side.
std::vector<double> predict_side_at(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                                    const VelocityGrid& grid, double stroke_fraction, bool compression_side);

// The curve at kMidStroke, as every caller of the program uses it.
DampingCurve predict_curve(const ShockSetup& shock, const Piston& piston, const StackSetup& stack,
                           const VelocityGrid& grid);

}  // namespace quenra

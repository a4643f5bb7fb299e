#pragma once
// Derivative-free minimisation with the Nelder-Mead simplex method, deterministic to the bit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quenra {

// The cost of a point. It is called once per new point; a value that is not finite counts as
// plus infinity, so such a point never wins over a finite one.
using Objective = std::function<double(std::span<const double>)>;

struct NelderMeadOptions {
  std::vector<double> x0;     // the start vector, n >= 1 numbers
  std::vector<double> steps;  // the initial step per axis; a step of 0 is taken as zero_step
  std::uint64_t max_iterations = 0;
  // Converged once the worst cost lies within relative_tolerance x (|best cost| + 1) of the best.
  double relative_tolerance = 1e-12;
  double zero_step = 0.05;  // the initial step along an axis whose given step is 0
};

struct NelderMeadSummary {
  std::vector<double> x;          // the lowest-cost vertex, the earliest index among equals
  double cost = 0.0;              // its cost; plus infinity when no finite cost was seen
  std::uint64_t iterations = 0;   // simplex steps taken
  std::uint64_t evaluations = 0;  // objective calls, the start simplex included
  bool converged = false;         // ended by the convergence test rather than the limit
};

// Throws PhysicsFault("steps must match x0 dimension") when the lengths differ.
NelderMeadSummary nelder_mead(const Objective& objective, const NelderMeadOptions& options);

}  // namespace quenra

#include "quenra/valving/physics/optimize.h"

#include <cmath>
#include <limits>

#include "quenra/valving/fault.h"

namespace quenra {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A cost is never NaN: anything that is not finite is stored as plus infinity, which keeps the
// ordering below a strict weak order.
double stored_cost(double value) { return std::isfinite(value) ? value : kInfinity; }

// The simplex lives in one flat buffer allocated before the first step; a vertex keeps its index
// for the whole run and is overwritten in place.
class Simplex {
 public:
  Simplex(const Objective& objective, std::size_t n, double relative_tolerance)
      : objective_(objective),
        n_(n),
        relative_tolerance_(relative_tolerance),
        vertices_((n + 1) * n),
        costs_(n + 1),
        order_(n + 1),
        centroid_(n),
        reflected_(n),
        trial_(n),
        pivot_(n) {}

  std::span<double> vertex(std::size_t i) { return {vertices_.data() + i * n_, n_}; }

  void evaluate(std::size_t i) { costs_[i] = cost_of(vertex(i)); }

  double cost_of(std::span<const double> x) {
    ++evaluations_;
    return stored_cost(objective_(x));
  }

  // Stable insertion sort of the indices by cost: equal costs keep the lower index first. It
  // works in the preallocated order buffer, so a step allocates nothing.
  void order_by_cost() {
    for (std::size_t i = 0; i <= n_; ++i) order_[i] = i;
    for (std::size_t i = 1; i <= n_; ++i) {
      const std::size_t index = order_[i];
      std::size_t j = i;
      while (j > 0 && costs_[index] < costs_[order_[j - 1]]) {
        order_[j] = order_[j - 1];
        --j;
      }
      order_[j] = index;
    }
  }

  // One simplex step; returns false when the simplex has converged instead.
  bool step() {
    order_by_cost();
    const std::size_t best = order_[0];
    const std::size_t worst = order_[n_];
    const std::size_t second_worst = n_ == 1 ? best : order_[n_ - 1];
    const double f_best = costs_[best];
    const double f_worst = costs_[worst];
    if (relative_tolerance_ * (std::fabs(f_best) + 1.0) >= std::fabs(f_worst - f_best)) return false;

    const double divisor = static_cast<double>(n_);
    for (std::size_t k = 0; k < n_; ++k) centroid_[k] = 0.0;
    for (std::size_t i = 0; i <= n_; ++i) {
      if (i == worst) continue;
      const auto v = vertex(i);
      for (std::size_t k = 0; k < n_; ++k) centroid_[k] = centroid_[k] + v[k] / divisor;
    }

    const auto w = vertex(worst);
    for (std::size_t k = 0; k < n_; ++k) reflected_[k] = (centroid_[k] - w[k]) + centroid_[k];
    const double f_r = cost_of(reflected_);

    if (f_r < f_best) {
      for (std::size_t k = 0; k < n_; ++k) trial_[k] = (reflected_[k] - centroid_[k]) * 2.0 + centroid_[k];
      const double f_e = cost_of(trial_);
      if (f_e < f_r) {
        replace(worst, trial_, f_e);
      } else {
        replace(worst, reflected_, f_r);
      }
      return true;
    }
    if (f_r < costs_[second_worst]) {
      replace(worst, reflected_, f_r);
      return true;
    }

    // Contract from the reflected point when it beats the worst vertex, else from the worst.
    const bool from_reflected = f_r < f_worst;
    const std::span<const double> base =
        from_reflected ? std::span<const double>(reflected_) : std::span<const double>(w);
    const double base_cost = from_reflected ? f_r : f_worst;
    for (std::size_t k = 0; k < n_; ++k) trial_[k] = (base[k] - centroid_[k]) * 0.5 + centroid_[k];
    const double f_k = cost_of(trial_);
    if (f_k < base_cost) {
      replace(worst, trial_, f_k);
      return true;
    }

    // Shrink every other vertex halfway toward the best one.
    const auto b = vertex(best);
    for (std::size_t k = 0; k < n_; ++k) pivot_[k] = b[k];
    for (std::size_t i = 0; i <= n_; ++i) {
      if (i == best) continue;
      const auto v = vertex(i);
      for (std::size_t k = 0; k < n_; ++k) v[k] = (v[k] - pivot_[k]) * 0.5 + pivot_[k];
      evaluate(i);
    }
    return true;
  }

  // The first vertex that no later vertex beats strictly.
  std::size_t lowest() const {
    std::size_t chosen = 0;
    for (std::size_t i = 1; i <= n_; ++i) {
      if (costs_[i] < costs_[chosen]) chosen = i;
    }
    return chosen;
  }

  double cost(std::size_t i) const { return costs_[i]; }
  std::uint64_t evaluations() const { return evaluations_; }

 private:
  void replace(std::size_t i, std::span<const double> x, double cost) {
    const auto v = vertex(i);
    for (std::size_t k = 0; k < n_; ++k) v[k] = x[k];
    costs_[i] = cost;
  }

  const Objective& objective_;
  std::size_t n_;
  double relative_tolerance_;
  std::vector<double> vertices_;
  std::vector<double> costs_;
  std::vector<std::size_t> order_;
  std::vector<double> centroid_;
  std::vector<double> reflected_;
  std::vector<double> trial_;
  std::vector<double> pivot_;
  std::uint64_t evaluations_ = 0;
};

}  // namespace

NelderMeadSummary nelder_mead(const Objective& objective, const NelderMeadOptions& options) {
  const std::vector<double>& x0 = options.x0;
  if (options.steps.size() != x0.size()) throw PhysicsFault("steps must match x0 dimension");
  const std::size_t n = x0.size();

  NelderMeadSummary summary;
  if (n == 0) {
    // No coordinates to move: the start point is the only point there is.
    summary.x = x0;
    summary.cost = stored_cost(objective(std::span<const double>(x0)));
    summary.evaluations = 1;
    summary.converged = true;
    return summary;
  }

  Simplex simplex(objective, n, options.relative_tolerance);
  for (std::size_t i = 0; i <= n; ++i) {
    const auto v = simplex.vertex(i);
    for (std::size_t k = 0; k < n; ++k) v[k] = x0[k];
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double s = options.steps[j];
    simplex.vertex(j + 1)[j] += s != 0.0 ? s : options.zero_step;
  }
  for (std::size_t i = 0; i <= n; ++i) simplex.evaluate(i);

  while (summary.iterations < options.max_iterations) {
    if (!simplex.step()) {
      summary.converged = true;
      break;
    }
    ++summary.iterations;
  }

  const std::size_t chosen = simplex.lowest();
  const auto v = simplex.vertex(chosen);
  summary.x.assign(v.begin(), v.end());
  summary.cost = simplex.cost(chosen);
  summary.evaluations = simplex.evaluations();
  return summary;
}

}  // namespace quenra

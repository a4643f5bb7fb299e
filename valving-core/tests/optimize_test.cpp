/*
 * Tests nelder_mead, a minimizer that uses only objective values and works over a span of
 * coordinates. It takes NelderMeadOptions (start point x0, per-axis steps, an iteration limit and,
 * where set, relative_tolerance and zero_step) and returns a summary with the best x, its cost,
 * the iteration and evaluation counts and a converged flag. The start simplex is x0 plus one
 * vertex per axis, offset along that axis by its step. The tests cover convergence on bowls and
 * the Rosenbrock valley, a zero limit, non-finite costs, start-vertex construction, tolerance
 * options, mismatched steps and bit-for-bit repeatability.
 */
#include "quenra/valving/physics/optimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "quenra/valving/fault.h"

namespace quenra {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The minimum is at x = 3 with cost 0.
double bowl_1d(std::span<const double> x) { return (x[0] - 3.0) * (x[0] - 3.0); }

// The minimum is at (1, 1) with cost 0, at the end of a narrow curved valley.
double rosenbrock(std::span<const double> x) {
  const double a = 1.0 - x[0];
  const double b = x[1] - x[0] * x[0];
  return a * a + 100.0 * b * b;
}

TEST(NelderMead, FindsTheBottomOfSimpleBowls) {
  struct Case {
    const char* name;
    Objective objective;
    std::vector<double> x0;
    std::vector<double> steps;
    std::uint64_t limit;
    std::vector<double> expected;
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"1d bowl within the bleed-tuning limit", bowl_1d, {0.0}, {1.0}, 80, {3.0}, 1e-5},
      {"2d bowl",
       [](std::span<const double> x) { return (x[0] - 1.0) * (x[0] - 1.0) + 2.0 * (x[1] + 2.0) * (x[1] + 2.0); },
       {0.0, 0.0},
       {0.5, 0.5},
       500,
       {1.0, -2.0},
       1e-5},
      {"4d bowl, calibration-sized",
       [](std::span<const double> x) {
         double s = 0.0;
         // Axis i is weighted by i + 1 and centred on 0.5 * i, so the minimum is at {0, 0.5, 1,
         // 1.5}.
         for (std::size_t i = 0; i < 4; ++i) s += (i + 1.0) * (x[i] - 0.5 * i) * (x[i] - 0.5 * i);
         return s;
       },
       {1.0, 1.0, 1.0, 0.0},
       {0.4, 0.4, 0.4, 0.5},
       2000,
       {0.0, 0.5, 1.0, 1.5},
       1e-4},
      {"rosenbrock valley", rosenbrock, {-1.2, 1.0}, {0.5, 0.5}, 2000, {1.0, 1.0}, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NelderMeadSummary s = nelder_mead(c.objective, {c.x0, c.steps, c.limit});
    EXPECT_TRUE(s.converged);
    // Convergence must come strictly before the limit, not by running it out.
    EXPECT_LT(s.iterations, c.limit);
    ASSERT_EQ(s.x.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(s.x[i], c.expected[i], c.tolerance);
    // The reported cost must match a fresh evaluation at the reported x.
    EXPECT_DOUBLE_EQ(s.cost, c.objective(s.x));
  }
}

TEST(NelderMead, ALimitOfZeroReturnsTheBestStartVertex) {
  // Vertex 2 (x0 + step on axis 1) is lowest.
  const auto f = [](std::span<const double> x) { return -x[1]; };
  // With a limit of 0 only the three start vertices are evaluated: {0,0}, {1,0} and {0,2}. The
  // last has cost -2 and is returned, with converged false.
  const NelderMeadSummary s = nelder_mead(f, {{0.0, 0.0}, {1.0, 2.0}, 0});
  EXPECT_EQ(s.x, (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(s.cost, -2.0);
  EXPECT_EQ(s.iterations, 0u);
  EXPECT_EQ(s.evaluations, 3u);
  EXPECT_FALSE(s.converged);

  // Among equal costs the earliest vertex wins.
  const auto tie = [](std::span<const double> x) { return x[0] > 0.5 ? 1.0 : 0.0; };
  // The start vertices {0,0}, {1,0} and {0,1} cost 0, 1 and 0. The first 0 is returned.
  const NelderMeadSummary t = nelder_mead(tie, {{0.0, 0.0}, {1.0, 1.0}, 0});
  EXPECT_EQ(t.x, (std::vector<double>{0.0, 0.0}));
}

TEST(NelderMead, AConstantObjectiveConvergesAtOnceOnTheStart) {
  const auto f = [](std::span<const double>) { return 7.0; };
  // Four equal costs are already within tolerance, so the run stops after the four start
  // evaluations with zero iterations.
  const NelderMeadSummary s = nelder_mead(f, {{1.5, -2.0, 3.0}, {0.1, 0.1, 0.1}, 2000});
  EXPECT_TRUE(s.converged);
  EXPECT_EQ(s.iterations, 0u);
  EXPECT_EQ(s.evaluations, 4u);
  EXPECT_EQ(s.x, (std::vector<double>{1.5, -2.0, 3.0}));
  EXPECT_EQ(s.cost, 7.0);
}

TEST(NelderMead, AnObjectiveThatIsNeverFiniteShrinksTowardTheStart) {
  for (const double bad : {std::nan(""), kInf, -kInf}) {
    SCOPED_TRACE(bad);
    std::uint64_t calls = 0;
    const auto f = [&](std::span<const double>) {
      ++calls;
      return bad;
    };
    const NelderMeadSummary s = nelder_mead(f, {{0.25, 0.5}, {1.0, 1.0}, 10});
    EXPECT_FALSE(s.converged);
    EXPECT_EQ(s.iterations, 10u);
    EXPECT_EQ(s.x, (std::vector<double>{0.25, 0.5}));
    // Every non-finite cost, NaN and -inf included, is reported as +inf, and x stays at x0.
    EXPECT_EQ(s.cost, kInf);
    // Start 3, then each step reflects, contracts and shrinks two vertices: 4 calls.
    EXPECT_EQ(s.evaluations, 3u + 10u * 4u);
    EXPECT_EQ(calls, s.evaluations);
  }
}

TEST(NelderMead, StartVerticesFollowTheSteps) {
  std::vector<std::vector<double>> seen;
  const auto record = [&](std::span<const double> x) {
    seen.emplace_back(x.begin(), x.end());
    return 0.0;
  };
  const double nan = std::nan("");
  nelder_mead(record, {{1.0, 1.0, 1.0}, {0.0, -0.5, nan}, 0});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::vector<double>{1.0, 1.0, 1.0}));
  // A negative step is used as given: 1.0 - 0.5 = 0.5 on axis 1.
  EXPECT_EQ(seen[1], (std::vector<double>{1.05, 1.0, 1.0}));  // a step of 0 becomes 0.05
  EXPECT_EQ(seen[2], (std::vector<double>{1.0, 0.5, 1.0}));
  EXPECT_TRUE(std::isnan(seen[3][2]));  // a step that is not a number is used unchanged
}

TEST(NelderMead, TheToleranceAndTheZeroStepAreOptions) {
  std::vector<double> starts;
  const auto record = [&](std::span<const double> x) {
    starts.push_back(x[0]);
    return 0.0;
  };
  // zero_step replaces the 0.05 used for a zero step, so the second vertex is 1.0 + 0.5.
  nelder_mead(record, {.x0 = {1.0}, .steps = {0.0}, .max_iterations = 0, .zero_step = 0.5});
  EXPECT_EQ(starts, (std::vector<double>{1.0, 1.5}));

  // A looser tolerance ends the same run sooner; an infinite one at the start simplex.
  const NelderMeadOptions tight{.x0 = {0.0}, .steps = {1.0}, .max_iterations = 80};
  NelderMeadOptions loose = tight;
  loose.relative_tolerance = 1e-3;
  NelderMeadOptions any = tight;
  any.relative_tolerance = kInf;
  const NelderMeadSummary t = nelder_mead(bowl_1d, tight);
  const NelderMeadSummary l = nelder_mead(bowl_1d, loose);
  const NelderMeadSummary a = nelder_mead(bowl_1d, any);
  EXPECT_TRUE(t.converged && l.converged && a.converged);
  EXPECT_LT(l.iterations, t.iterations);
  EXPECT_GT(l.iterations, 0u);
  EXPECT_EQ(a.iterations, 0u);
  // Of the start vertices 0 (cost 9) and 1 (cost 4), vertex 1 is kept.
  EXPECT_EQ(a.x, std::vector<double>{1.0});
}

TEST(NelderMead, OneDimensionalRunsShrinkWhenContractionFails) {
  // A cost that is finite only at the start point: every trial fails, so each step reflects,
  // contracts and shrinks the one other vertex (three calls), and the result stays at x0.
  const auto f = [](std::span<const double> x) { return x[0] == 2.0 ? 1.0 : kInf; };
  const NelderMeadSummary s = nelder_mead(f, {{2.0}, {1.0}, 5});
  EXPECT_EQ(s.x, std::vector<double>{2.0});
  EXPECT_EQ(s.cost, 1.0);
  EXPECT_EQ(s.iterations, 5u);
  // Two start evaluations, then three calls for each of the five steps.
  EXPECT_EQ(s.evaluations, 2u + 5u * 3u);
}

TEST(NelderMead, StepsOfTheWrongLengthAreAProgrammingFault) {
  try {
    // A 2-D x0 with one step is a programming fault, raised as PhysicsFault rather than returned
    // in the summary.
    nelder_mead(bowl_1d, {{0.0, 1.0}, {1.0}, 10});
    FAIL() << "expected a fault";
  } catch (const PhysicsFault& fault) {
    EXPECT_STREQ(fault.what(), "steps must match x0 dimension");
  }
}

TEST(NelderMead, TwoRunsGiveTheSameBits) {
  const NelderMeadOptions options{{-1.2, 1.0}, {0.5, 0.5}, 300};
  const NelderMeadSummary a = nelder_mead(rosenbrock, options);
  const NelderMeadSummary b = nelder_mead(rosenbrock, options);
  ASSERT_EQ(a.x.size(), b.x.size());
  // The bits of x and cost are compared, not just their values, so the search must be fully
  // deterministic.
  EXPECT_EQ(std::memcmp(a.x.data(), b.x.data(), a.x.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&a.cost, &b.cost, sizeof(double)), 0);
  EXPECT_EQ(a.evaluations, b.evaluations);
}

}  // namespace
}  // namespace quenra

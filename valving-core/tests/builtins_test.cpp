/*
 * Pins the built-in pistons and shim options. default_pistons must yield six pistons in a fixed
 * order, with exact dimensions, shared bleed bounds, neutral calibration, a theoretical state and
 * no backing runs. shim_options_for_bore must yield thirty options: five outer-diameter factors
 * times six thicknesses.
 */
#include "quenra/valving/physics/builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenra {
namespace {

TEST(DefaultPistons, TheSixBuiltInPistons) {
  struct Row {
    const char* id;
    const char* name;
    Brand brand;
    double bore_m, shaft_m;
    std::uint32_t ports;
    double port_area_m2, seat_m;
  };
  const std::vector<Row> rows = {
      {"fox-2.0", "Fox 2.0", Brand::Fox, 0.0508, 0.015875, 6, 0.0008107319665559963, 0.015239999999999998},
      {"fox-2.5-hf", "Fox 2.5 high-flow", Brand::Fox, 0.05867, 0.022224999999999998, 8, 0.001081389252865526, 0.017601},
      {"fox-3.0", "Fox 3.0", Brand::Fox, 0.07619999999999999, 0.022224999999999998, 8, 0.0018241469247509915,
       0.022859999999999995},
      {"king-2.5", "King 2.5", Brand::King, 0.0635, 0.022224999999999998, 8, 0.0012667686977437444, 0.01905},
      {"king-3.0", "King 3.0", Brand::King, 0.07619999999999999, 0.022224999999999998, 10, 0.0018241469247509915,
       0.022859999999999995},
      {"king-3.5", "King 3.5", Brand::King, 0.08889999999999999, 0.0254, 10, 0.0024828666475777386,
       0.026669999999999996},
  };
  const std::vector<Piston> pistons = default_pistons();
  // ASSERT stops the test on a count mismatch, so the loop below never indexes past either list.
  ASSERT_EQ(pistons.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const Piston& p = pistons[i];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(p.id, r.id);
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.brand, r.brand);
    // Exact double equality, so any change in how a dimension is computed fails here.
    EXPECT_EQ(p.bore_m, r.bore_m);
    EXPECT_EQ(p.shaft_m, r.shaft_m);
    EXPECT_EQ(p.port_count, r.ports);
    EXPECT_EQ(p.port_area_total_m2, r.port_area_m2);
    EXPECT_EQ(p.seat_radius_m, r.seat_m);
    EXPECT_EQ(p.bleed_area_min_m2, 3.141592653589793e-08);
    EXPECT_EQ(p.bleed_area_max_m2, 4.908738521234052e-06);
    EXPECT_LT(p.bleed_area_min_m2, p.bleed_area_max_m2);
    EXPECT_EQ(p.calibration, (CalibrationParams{1, 1, 1, 0}));
    EXPECT_EQ(p.calibration_state, CalibrationState::theoretical);
    EXPECT_EQ(p.backing_runs, 0u);
  }
  EXPECT_EQ(default_pistons(), pistons);  // always the same
}

TEST(ShimOptions, ThirtySizesForABore) {
  const std::vector<ShimOption> options = shim_options_for_bore(0.0508);
  ASSERT_EQ(options.size(), 30u);
  EXPECT_EQ(options.front(), (ShimOption{0.04572, 0.0127, 0.0001524}));
  EXPECT_EQ(options.back(), (ShimOption{0.050291999999999996, 0.0127, 0.000508}));

  // Outer diameters in the outer loop, thicknesses in the inner one.
  const double factors[] = {0.90, 0.93, 0.95, 0.97, 0.99};
  const double thicknesses[] = {0.0001524, 0.0002032, 0.000254, 0.0003048, 0.000381, 0.000508};
  for (std::size_t i = 0; i < 30; ++i) {
    // Index i / 6 picks the factor and i % 6 the thickness, so option 7 is 0.93 of the bore with
    // 0.0002032 m. The inner diameter stays fixed whatever the bore.
    EXPECT_EQ(options[i].od_m, factors[i / 6] * 0.0508) << i;
    EXPECT_EQ(options[i].thickness_m, thicknesses[i % 6]) << i;
    EXPECT_EQ(options[i].id_m, 0.0127) << i;
  }

  // Proportional to the bore; a bore of 0 still gives thirty options.
  const std::vector<ShimOption> zero = shim_options_for_bore(0.0);
  ASSERT_EQ(zero.size(), 30u);
  for (const ShimOption& o : zero) EXPECT_EQ(o.od_m, 0.0);
  // Option 7 falls in the 0.93 block again, this time for a different bore.
  EXPECT_EQ(shim_options_for_bore(0.05867)[7].od_m, 0.93 * 0.05867);
}

}  // namespace
}  // namespace quenra

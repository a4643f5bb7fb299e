/*
 * Builds one sample of each record the tests write and read, each an inline function returning a
 * fresh value so a test may change its own copy. Variants start from a base sample and change only
 * what they need, as shock_single does from shock. The numbers hit each branch of the float format
 * and the tops of the unsigned integer ranges, and the strings carry quotes, escapes and
 * multi-byte UTF-8.
 */
#pragma once
// Rich sample records for the record tests: every variant, escapes, extreme integers and
// numbers that exercise each branch of the float format.
#include <cstdint>
#include <limits>

#include "quenra/records/all.h"

namespace quenra::samples {

// Zone limits in inches times 0.0254; the golden texts expect 0.0635, 0.2032, 0.1016 and 0.254.
inline ZoneBoundaries standard_zones() { return ZoneBoundaries{2.5 * 0.0254, 8 * 0.0254, 4 * 0.0254, 10 * 0.0254}; }

inline DampingCurve curve() {
  // Values span the float format: 1e16 takes an exponent, 0.00001 stays plain while 2e-6 does not,
  // and -0.0 keeps its sign.
  return DampingCurve{VelocityGrid{{0.0254, 0.0635, 0.254, 1.0}},
                      {12.5, 250.0, 1e16, 123456.789},
                      {0.00001, -0.0, 2e-6, 3.0},
                      standard_zones()};
}

inline Piston piston() {
  // Strings carry a quote, a newline, a slash, the two UTF-8 bytes of é and a tab; two integer
  // fields hold the largest 32-bit and 64-bit unsigned values.
  return Piston{"king-2.5 \"race\"\n/\xC3\xA9",
                Brand::King,
                "Tab\there",
                0.0635,
                0.022225,
                std::numeric_limits<std::uint32_t>::max(),
                3.2e-5,
                1e-7,
                4.5e-6,
                0.0254,
                CalibrationState::partially_calibrated,
                CalibrationParams{1.25, 0.8, 2.0, -12500.5},
                std::numeric_limits<std::uint64_t>::max()};
}

inline StackSetup stack() {
  // The shims cover the face, crossover, clamp, pivot and spacer roles, with counts from 0 to 3.
  return StackSetup{
      "suggested",
      ShimStack{{Shim{0.04, 0.008, 0.0002032, 3, ShimRole::face}, Shim{0.03, 0.008, 0.0001524, 1, ShimRole::crossover},
                 Shim{0.02, 0.008, 0.000254, 0, ShimRole::clamp}}},
      ShimStack{{Shim{0.035, 0.008, 0.0003048, 2, ShimRole::pivot}, Shim{0.012, 0.008, 0.001, 1, ShimRole::spacer}}},
      2.2e-6,
      1378951.4586336,
      0.0003};
}

// Angle motion ratio, three-rate spring with an empty crossover list, two tubes.
inline ShockSetup shock() {
  return ShockSetup{Brand::Fox,
                    "2.5 Factory",
                    ShockType::ExternalBypass,
                    0.0635,
                    0.022225,
                    0.3556,
                    "fox-2.5",
                    MotionRatioAngle{1.5, 20.0},
                    SpringTriple{{60000.0, 85000.5, 120000.0}, {}},
                    255,
                    {BypassTube{true, 4e-6, 0.2, 0.8}, BypassTube{false, 3.5e-6, 0.6, 0.4}}};
}

// Shows the Direct ratio and the dual-rate spring, with zero shocks per corner and no tubes.
inline ShockSetup shock_direct_dual() {
  ShockSetup s = shock();
  s.brand = Brand::King;
  s.shock_type = ShockType::AirBump;
  s.motion_ratio = MotionRatioDirect{1.0};
  s.spring = SpringDualRate{50000.0, 90000.0, 0.075};
  s.shocks_per_corner = 0;
  s.bypass_tubes.clear();
  return s;
}

// A negative direct ratio and a single spring; the two tubes of shock() stay.
inline ShockSetup shock_single() {
  ShockSetup s = shock();
  s.shock_type = ShockType::Coilover;
  s.motion_ratio = MotionRatioDirect{-0.5};
  s.spring = SpringSingle{70000.0};
  s.shocks_per_corner = 1;
  return s;
}

// Per-corner masses, a year at the top of its range, loads and a non-default use case.
inline Vehicle vehicle() {
  return Vehicle{"veh-1",
                 "Toyota",
                 "Tacoma \\ TRD",
                 std::numeric_limits<std::uint32_t>::max(),
                 "",
                 3.2258,
                 1.6002,
                 1.6,
                 MassPerCorner{{CornerMass{620.0, 70.5}, CornerMass{615.25, 70.0}, CornerMass{540.0, 80.0},
                                CornerMass{545.0, 80.0}}},
                 {AddedLoadItem{"Spare \xF0\x9F\x9B\x9E", 40.0, 1.5, -2.0}, AddedLoadItem{"winch\x1f", 38.5, 0.0, 0.0}},
                 UseCase{TerrainMix{0.0, 2.0, 1.5, -1.0}, 3.0, Tire{1.0668, 55.0, 103.4}}};
}

// Axle masses, no year, the default use case.
inline Vehicle vehicle_axle() {
  Vehicle v = vehicle();
  v.id = "veh-2";
  v.year.reset();
  v.mass = MassAxleSplit{1400.0, 1250.0, 75.0, 85.0};
  v.added_load.clear();
  v.use_case = default_use_case();
  return v;
}

inline DynoRun run() {
  return DynoRun{"run-mabc-1",
                 DynoSource::image_trace,
                 "veh-1",
                 Corner::RearLeft,
                 "suggested",
                 "fox-2.5",
                 1378951.4586336,
                 21.5,
                 {DynoSample{0.0, 0.01, 0.0254, 120.0}, DynoSample{0.002, -0.011, -0.5, -800.25}},
                 curve()};
}

// Empties what is optional or listed: no temperature, no samples, an empty piston id and a grid of
// no points.
inline DynoRun run_bare() {
  DynoRun r = run();
  r.source = DynoSource::laba7_csv;
  r.corner = Corner::FrontRight;
  r.piston_id = "";
  r.temperature_c.reset();
  r.samples.clear();
  r.curve = DampingCurve{VelocityGrid{{}}, {}, {}, standard_zones()};
  return r;
}

inline InventoryRow inventory_row() {
  return InventoryRow{"5f0c7a8e-1111-4222-8333-444455556666", "generic", 30.0, 8.0, 0.15, true};
}

// Positional order is zeta_comp, zeta_rebound, band, which is also the order of the array form.
inline TargetConfig target_config() { return TargetConfig{0.3, 0.45, {1.2, 1.8}}; }

}  // namespace quenra::samples

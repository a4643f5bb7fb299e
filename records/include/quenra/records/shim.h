#pragma once
// Shims, the stacks they form on each side of a piston, and a complete valving.
#include <cstdint>
#include <string>
#include <vector>

#include "quenra/json/codec.h"

namespace quenra {

enum class ShimRole : std::uint8_t { face, crossover, clamp, pivot, spacer };

// `count` identical shims of one size and one role.
struct Shim {
  double od_m = 0.0;
  double id_m = 0.0;
  double thickness_m = 0.0;
  std::uint32_t count = 0;
  ShimRole role = ShimRole::face;
  bool operator==(const Shim&) const = default;
};

struct ShimStack {
  std::vector<Shim> shims;
  bool operator==(const ShimStack&) const = default;
};

struct StackSetup {
  std::string id;
  ShimStack compression;
  ShimStack rebound;
  double bleed_area_m2 = 0.0;
  double gas_pressure_pa = 0.0;
  double crossover_gap_m = 0.0;
  bool operator==(const StackSetup&) const = default;
};

namespace json {

template <>
struct UnitEnum<ShimRole> {
  static constexpr std::array<std::string_view, 5> names{"face", "crossover", "clamp", "pivot", "spacer"};
};

template <>
struct Record<Shim> {
  static constexpr std::string_view expected = "struct Shim";
  static constexpr auto fields = std::tuple{
      required("od_m", &Shim::od_m),   required("id_m", &Shim::id_m), required("thickness_m", &Shim::thickness_m),
      required("count", &Shim::count), required("role", &Shim::role),
  };
};

template <>
struct Record<ShimStack> {
  static constexpr std::string_view expected = "struct ShimStack";
  static constexpr auto fields = std::tuple{required("shims", &ShimStack::shims)};
};

template <>
struct Record<StackSetup> {
  static constexpr std::string_view expected = "struct StackSetup";
  static constexpr auto fields = std::tuple{
      required("id", &StackSetup::id),
      required("compression", &StackSetup::compression),
      required("rebound", &StackSetup::rebound),
      required("bleed_area_m2", &StackSetup::bleed_area_m2),
      required("gas_pressure_pa", &StackSetup::gas_pressure_pa),
      required("crossover_gap_m", &StackSetup::crossover_gap_m),
  };
};

}  // namespace json

// Stacks are written to rows and replies and read only from command arguments.
QUENRA_JSON_SHARED(StackSetup);
QUENRA_JSON_NAMED(StackSetup, stack_setup, to_json, to_json_text, from_json_value);
}  // namespace quenra

/*
 * Models a shock's coil springs as a three-way variant: one rate, a soft and a stiff rate with a
 * crossover travel, or open-ended lists of rates and crossovers. Each alternative maps to a Record
 * of required keys, and SpringConfig is both read and written through the macros at the end.
 */
#pragma once
// The coil spring or springs on a shock.
#include <variant>
#include <vector>

#include "quenra/json/codec.h"

namespace quenra {

// A default-constructed SpringConfig holds this alternative with a zero rate.
struct SpringSingle {
  double rate_n_per_m = 0.0;
  bool operator==(const SpringSingle&) const = default;
};

struct SpringDualRate {
  double soft_n_per_m = 0.0;
  double stiff_n_per_m = 0.0;
  double crossover_travel_m = 0.0;
  bool operator==(const SpringDualRate&) const = default;
};

// Any number of rates and crossover travels; their lengths need not match.
struct SpringTriple {
  std::vector<double> rates_n_per_m;
  std::vector<double> crossover_travel_m;
  bool operator==(const SpringTriple&) const = default;
};

// Variants in discriminant order: Single, DualRate, Triple.
using SpringConfig = std::variant<SpringSingle, SpringDualRate, SpringTriple>;

namespace json {

template <>
struct VariantEnum<SpringConfig> {
  // Index 0 is Single, 1 is DualRate and 2 is Triple, in the same order as the SpringConfig
  // alternatives.
  static constexpr std::array<std::string_view, 3> names{"Single", "DualRate", "Triple"};
};

template <>
struct Record<SpringSingle> {
  static constexpr std::string_view expected = "struct variant SpringConfig::Single";
  static constexpr auto fields = std::tuple{required("rate_n_per_m", &SpringSingle::rate_n_per_m)};
};

template <>
struct Record<SpringDualRate> {
  static constexpr std::string_view expected = "struct variant SpringConfig::DualRate";
  static constexpr auto fields = std::tuple{
      required("soft_n_per_m", &SpringDualRate::soft_n_per_m),
      required("stiff_n_per_m", &SpringDualRate::stiff_n_per_m),
      required("crossover_travel_m", &SpringDualRate::crossover_travel_m),
  };
};

template <>
struct Record<SpringTriple> {
  static constexpr std::string_view expected = "struct variant SpringConfig::Triple";
  static constexpr auto fields = std::tuple{
      required("rates_n_per_m", &SpringTriple::rates_n_per_m),
      required("crossover_travel_m", &SpringTriple::crossover_travel_m),
  };
};

}  // namespace json

QUENRA_JSON_SHARED(SpringConfig);
QUENRA_JSON_NAMED(SpringConfig, spring_config, to_json, from_json_text, from_json_value);
}  // namespace quenra

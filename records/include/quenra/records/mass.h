#pragma once
// A vehicle's masses: per corner, or per axle with the unsprung mass of one corner.
#include <array>
#include <variant>

#include "quenra/json/codec.h"

namespace quenra {

struct CornerMass {
  double total_kg = 0.0;  // sprung and unsprung together
  double unsprung_kg = 0.0;
  bool operator==(const CornerMass&) const = default;
};

// Entry i belongs to the Corner with discriminant i: FrontLeft, FrontRight, RearLeft, RearRight.
struct MassPerCorner {
  std::array<CornerMass, 4> corners{};
  bool operator==(const MassPerCorner&) const = default;
};

// Axle totals; each corner of an axle takes half, and the unsprung mass of one corner whole.
struct MassAxleSplit {
  double front_axle_kg = 0.0;
  double rear_axle_kg = 0.0;
  double front_unsprung_kg = 0.0;
  double rear_unsprung_kg = 0.0;
  bool operator==(const MassAxleSplit&) const = default;
};

// Variants in discriminant order: PerCorner, AxleSplit.
using MassEntry = std::variant<MassPerCorner, MassAxleSplit>;

namespace json {

template <>
struct Record<CornerMass> {
  static constexpr std::string_view expected = "struct CornerMass";
  static constexpr auto fields = std::tuple{
      required("total_kg", &CornerMass::total_kg),
      required("unsprung_kg", &CornerMass::unsprung_kg),
  };
};

template <>
struct VariantEnum<MassEntry> {
  static constexpr std::array<std::string_view, 2> names{"PerCorner", "AxleSplit"};
};

template <>
struct Newtype<MassPerCorner> {
  static constexpr auto member = &MassPerCorner::corners;
};

template <>
struct Record<MassAxleSplit> {
  static constexpr std::string_view expected = "struct variant MassEntry::AxleSplit";
  static constexpr auto fields = std::tuple{
      required("front_axle_kg", &MassAxleSplit::front_axle_kg),
      required("rear_axle_kg", &MassAxleSplit::rear_axle_kg),
      required("front_unsprung_kg", &MassAxleSplit::front_unsprung_kg),
      required("rear_unsprung_kg", &MassAxleSplit::rear_unsprung_kg),
  };
};

}  // namespace json

QUENRA_JSON_SHARED(MassEntry);
QUENRA_JSON_NAMED(MassEntry, mass_entry, to_json, from_json_text, from_json_value);
}  // namespace quenra

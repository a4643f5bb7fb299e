/*
 * A piston record with its maker and calibration state as unit enums and its calibration
 * corrections as a nested record. JSON declarations tie each to a record or a names list. Every
 * field of Piston and CalibrationParams is declared required(). The numeric fields are read under
 * the reader's rules, so the unsigned counts reject negatives and float literals. brand_name and
 * calibration_state_name give the same strings the writer emits for those enums.
 */
#pragma once
// A piston of the library, its maker, its calibration and how far measured runs back it.
#include <cstdint>
#include <string>

#include "quenra/json/codec.h"

namespace quenra {

// Written as "Fox" or "King"; the names array below holds them at indices 0 and 1.
enum class Brand : std::uint8_t { Fox, King };

// The names are stored exactly as the enumerators read, in snake case.
enum class CalibrationState : std::uint8_t { theoretical, partially_calibrated, calibrated };

// Corrections applied by the forward model. A default-constructed value is the identity
// calibration, which leaves the model uncorrected.
struct CalibrationParams {
  // identity_calibration_params relies on these initialisers: scales of 1 and a zero offset.
  double area_scale = 1.0;
  double bleed_coeff_scale = 1.0;
  double discharge_coeff_scale = 1.0;
  double stack_lift_offset_pa = 0.0;
  bool operator==(const CalibrationParams&) const = default;
};

// The neutral calibration: 1, 1, 1 and 0 Pa.
inline CalibrationParams identity_calibration_params() { return CalibrationParams{}; }

struct Piston {
  std::string id;
  Brand brand = Brand::Fox;
  std::string name;
  double bore_m = 0.0;
  double shaft_m = 0.0;
  // Read as std::uint32_t: negatives, float literals such as 3.0 and anything above 4294967295
  // fail.
  std::uint32_t port_count = 0;
  double port_area_total_m2 = 0.0;
  double bleed_area_min_m2 = 0.0;
  double bleed_area_max_m2 = 0.0;
  double seat_radius_m = 0.0;
  CalibrationState calibration_state = CalibrationState::theoretical;
  CalibrationParams calibration;
  // Read as std::uint64_t, so any non-negative integer literal fits, but a negative value or a
  // float fails.
  std::uint64_t backing_runs = 0;
  bool operator==(const Piston&) const = default;
};

namespace json {

template <>
struct UnitEnum<Brand> {
  static constexpr std::array<std::string_view, 2> names{"Fox", "King"};
};

template <>
struct UnitEnum<CalibrationState> {
  // The order must follow CalibrationState's discriminants, since a read index is cast straight to
  // the enum.
  static constexpr std::array<std::string_view, 3> names{"theoretical", "partially_calibrated", "calibrated"};
};

template <>
struct Record<CalibrationParams> {
  static constexpr std::string_view expected = "struct CalibrationParams";
  static constexpr auto fields = std::tuple{
      required("area_scale", &CalibrationParams::area_scale),
      required("bleed_coeff_scale", &CalibrationParams::bleed_coeff_scale),
      required("discharge_coeff_scale", &CalibrationParams::discharge_coeff_scale),
      required("stack_lift_offset_pa", &CalibrationParams::stack_lift_offset_pa),
  };
};

template <>
struct Record<Piston> {
  static constexpr std::string_view expected = "struct Piston";
  static constexpr auto fields = std::tuple{
      required("id", &Piston::id),
      required("brand", &Piston::brand),
      required("name", &Piston::name),
      required("bore_m", &Piston::bore_m),
      required("shaft_m", &Piston::shaft_m),
      required("port_count", &Piston::port_count),
      required("port_area_total_m2", &Piston::port_area_total_m2),
      required("bleed_area_min_m2", &Piston::bleed_area_min_m2),
      required("bleed_area_max_m2", &Piston::bleed_area_max_m2),
      required("seat_radius_m", &Piston::seat_radius_m),
      required("calibration_state", &Piston::calibration_state),
      required("calibration", &Piston::calibration),
      required("backing_runs", &Piston::backing_runs),
  };
};

}  // namespace json

QUENRA_JSON_SHARED(CalibrationParams);
QUENRA_JSON_SHARED(Piston);
QUENRA_JSON_NAMED(Brand, brand, to_json);
QUENRA_JSON_NAMED(CalibrationParams, calibration_params, to_json, to_json_text, from_json_text, from_json_value);
QUENRA_JSON_NAMED(Piston, piston, to_json, to_json_text, from_json_text, from_json_value);

// Plain names, as stored in the columns of a pistons row: "Fox", "King"; "theoretical", ...
inline std::string brand_name(Brand b) {
  // The brand's discriminant indexes the names array.
  return std::string(json::UnitEnum<Brand>::names[static_cast<std::size_t>(b)]);
}
// Same lookup as brand_name, on CalibrationState's names.
inline std::string calibration_state_name(CalibrationState s) {
  return std::string(json::UnitEnum<CalibrationState>::names[static_cast<std::size_t>(s)]);
}

}  // namespace quenra

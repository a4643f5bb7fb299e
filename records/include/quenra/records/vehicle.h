/*
 * Holds one library vehicle: its identity, dimensions, mass, added loads and how it is driven. All
 * of its JSON keys are required except year and use_case. It is both read and written through the
 * macros at the end.
 */
#pragma once
// A vehicle of the library.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quenra/json/codec.h"
#include "quenra/records/mass.h"
#include "quenra/records/use_case.h"

namespace quenra {

struct Vehicle {
  std::string id;
  std::string make;
  std::string model;
  std::optional<std::uint32_t> year;
  std::string notes;
  double wheelbase_m = 0.0;
  double track_front_m = 0.0;
  double track_rear_m = 0.0;
  MassEntry mass;
  std::vector<AddedLoadItem> added_load;
  UseCase use_case = default_use_case();  // an absent key reads as the default, null does not
  bool operator==(const Vehicle&) const = default;
};

namespace json {

template <>
struct Record<Vehicle> {
  static constexpr std::string_view expected = "struct Vehicle";
  static constexpr auto fields = std::tuple{
      required("id", &Vehicle::id),
      required("make", &Vehicle::make),
      required("model", &Vehicle::model),
      optional("year", &Vehicle::year),
      required("notes", &Vehicle::notes),
      required("wheelbase_m", &Vehicle::wheelbase_m),
      required("track_front_m", &Vehicle::track_front_m),
      required("track_rear_m", &Vehicle::track_rear_m),
      required("mass", &Vehicle::mass),
      required("added_load", &Vehicle::added_load),
      defaulted("use_case", &Vehicle::use_case, &default_use_case),
  };
};

}  // namespace json

QUENRA_JSON_SHARED(Vehicle);
// Among these records, only Vehicle adds from_json_object and from_json_array readers.
QUENRA_JSON_NAMED(Vehicle, vehicle, to_json, to_json_text, from_json_text, from_json_value, from_json_object,
                  from_json_array);
}  // namespace quenra

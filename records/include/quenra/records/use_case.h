#pragma once
// How a vehicle is driven, and the extra loads it carries.
#include <string>

#include "quenra/json/codec.h"

namespace quenra {

// Relative weights of each kind of terrain.
struct TerrainMix {
  double rock_crawl = 0.0;
  double technical_trail = 0.0;
  double whoops = 0.0;
  double high_speed_desert = 0.0;
  bool operator==(const TerrainMix&) const = default;
};

// Stored and shown only; no computation reads it. Pressures in kPa.
struct Tire {
  double diameter_m = 0.0;
  double pressure_kpa_min = 0.0;
  double pressure_kpa_max = 0.0;
  bool operator==(const Tire&) const = default;
};

struct UseCase {
  TerrainMix terrain;
  double driving_style = 0.0;  // 0 trail driving .. 1 racing
  Tire tire;
  bool operator==(const UseCase&) const = default;
};

// The use case of a vehicle that names none: even terrain mix, style 0.4, a 37 in tire.
inline UseCase default_use_case() { return UseCase{TerrainMix{1.0, 1.0, 1.0, 1.0}, 0.4, Tire{0.9398, 82.7, 124.1}}; }

// An extra mass on the vehicle: along the wheelbase 0 front .. 1 rear, across -1 left .. +1 right.
struct AddedLoadItem {
  std::string name;
  double mass_kg = 0.0;
  double position_fraction = 0.0;
  double lateral_bias = 0.0;
  bool operator==(const AddedLoadItem&) const = default;
};

namespace json {

template <>
struct Record<TerrainMix> {
  static constexpr std::string_view expected = "struct TerrainMix";
  static constexpr auto fields = std::tuple{
      required("rock_crawl", &TerrainMix::rock_crawl),
      required("technical_trail", &TerrainMix::technical_trail),
      required("whoops", &TerrainMix::whoops),
      required("high_speed_desert", &TerrainMix::high_speed_desert),
  };
};

template <>
struct Record<Tire> {
  static constexpr std::string_view expected = "struct Tire";
  static constexpr auto fields = std::tuple{
      required("diameter_m", &Tire::diameter_m),
      required("pressure_kpa_min", &Tire::pressure_kpa_min),
      required("pressure_kpa_max", &Tire::pressure_kpa_max),
  };
};

template <>
struct Record<UseCase> {
  static constexpr std::string_view expected = "struct UseCase";
  static constexpr auto fields = std::tuple{
      required("terrain", &UseCase::terrain),
      required("driving_style", &UseCase::driving_style),
      required("tire", &UseCase::tire),
  };
};

template <>
struct Record<AddedLoadItem> {
  static constexpr std::string_view expected = "struct AddedLoadItem";
  static constexpr auto fields = std::tuple{
      required("name", &AddedLoadItem::name),
      required("mass_kg", &AddedLoadItem::mass_kg),
      required("position_fraction", &AddedLoadItem::position_fraction),
      required("lateral_bias", &AddedLoadItem::lateral_bias),
  };
};

}  // namespace json

QUENRA_JSON_SHARED(UseCase);
QUENRA_JSON_NAMED(UseCase, use_case, to_json, to_json_text, from_json_text, from_json_value);
}  // namespace quenra

/*
 * Plain records for measured runs and their samples, with their JSON declarations. The names
 * arrays carry the text of each enum value at the index of its discriminant. The reader casts a
 * found index to the enum, and the writer and corner_name index by the value, so their order must
 * follow the enums.
 */
#pragma once
// Measured dyno runs, their raw samples, where they came from, and the corners of a vehicle.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quenra/json/codec.h"
#include "quenra/records/curve.h"

namespace quenra {

// Every per-corner table holds the entry of the corner with discriminant i at index i.
enum class Corner : std::uint8_t { FrontLeft, FrontRight, RearLeft, RearRight };

// Its names are written exactly as the enumerators read, unlike the capitalised corner names.
enum class DynoSource : std::uint8_t { laba7_csv, image_trace };

struct DynoSample {
  double time_s = 0.0;
  double position_m = 0.0;
  double velocity_mps = 0.0;
  double force_n = 0.0;
  bool operator==(const DynoSample&) const = default;
};

// The curve is a full DampingCurve nested in each run.
struct DynoRun {
  std::string id;
  DynoSource source = DynoSource::laba7_csv;
  std::string vehicle_id;
  Corner corner = Corner::FrontLeft;
  std::string stack_id;
  std::string piston_id;
  double gas_pressure_pa = 0.0;
  std::optional<double> temperature_c;
  std::vector<DynoSample> samples;
  DampingCurve curve;
  bool operator==(const DynoRun&) const = default;
};

namespace json {

template <>
struct UnitEnum<Corner> {
  // The order must stay FrontLeft, FrontRight, RearLeft, RearRight to match the discriminants 0 to
  // 3.
  static constexpr std::array<std::string_view, 4> names{"FrontLeft", "FrontRight", "RearLeft", "RearRight"};
};

template <>
struct UnitEnum<DynoSource> {
  static constexpr std::array<std::string_view, 2> names{"laba7_csv", "image_trace"};
};

template <>
struct Record<DynoSample> {
  static constexpr std::string_view expected = "struct DynoSample";
  static constexpr auto fields = std::tuple{
      required("time_s", &DynoSample::time_s),
      required("position_m", &DynoSample::position_m),
      required("velocity_mps", &DynoSample::velocity_mps),
      required("force_n", &DynoSample::force_n),
  };
};

template <>
struct Record<DynoRun> {
  static constexpr std::string_view expected = "struct DynoRun";
  // temperature_c is the one field declared optional(); an explicit null reads as an empty value
  // and is written back as null.
  static constexpr auto fields = std::tuple{
      required("id", &DynoRun::id),
      required("source", &DynoRun::source),
      required("vehicle_id", &DynoRun::vehicle_id),
      required("corner", &DynoRun::corner),
      required("stack_id", &DynoRun::stack_id),
      required("piston_id", &DynoRun::piston_id),
      required("gas_pressure_pa", &DynoRun::gas_pressure_pa),
      optional("temperature_c", &DynoRun::temperature_c),
      required("samples", &DynoRun::samples),
      required("curve", &DynoRun::curve),
  };
};

}  // namespace json

QUENRA_JSON_SHARED(DynoRun);
QUENRA_JSON_NAMED(Corner, corner, to_json, from_json_text, from_json_value);
QUENRA_JSON_NAMED(DynoRun, dyno_run, to_json, to_json_text, from_json_text, from_json_value);

// The corner's name as plain text ("FrontLeft", ...): shock row ids, corner columns, messages.
inline std::string corner_name(Corner c) {
  // Gives the same text the writer emits for the corner, without quotes.
  return std::string(json::UnitEnum<Corner>::names[static_cast<std::size_t>(c)]);
}

}  // namespace quenra

/*
 * Describes the shock at one corner, with a JSON mapping for each part it is built from. The
 * motion ratio is a two-way variant, given directly or as geometry over a mount angle, and
 * effective_motion_ratio reduces either form to one number. Both MotionRatioInput and ShockSetup
 * are readable and writable through the macros at the end.
 */
#pragma once
// The shock fitted at one corner of a vehicle.
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "quenra/json/codec.h"
#include "quenra/records/piston.h"
#include "quenra/records/spring.h"

namespace quenra {

enum class ShockType : std::uint8_t { Coilover, SmoothBody, InternalBypass, ExternalBypass, AirBump };

// The motion ratio given as one number.
struct MotionRatioDirect {
  double ratio = 0.0;
  bool operator==(const MotionRatioDirect&) const = default;
};

// The motion ratio given as wheel-to-shock geometry and the shock's mount angle in degrees.
struct MotionRatioAngle {
  double wheel_to_shock_geom = 0.0;
  double mount_angle_deg = 0.0;
  bool operator==(const MotionRatioAngle&) const = default;
};

// Variants in discriminant order: Direct, Angle.
using MotionRatioInput = std::variant<MotionRatioDirect, MotionRatioAngle>;

// Wheel travel per unit of shock travel. No guard of its own: callers floor it before dividing.
inline double effective_motion_ratio(const MotionRatioInput& input) {
  if (const auto* direct = std::get_if<MotionRatioDirect>(&input)) return direct->ratio;
  const auto& angle = std::get<MotionRatioAngle>(input);
  // The factor turns degrees into radians. Geometry 0.8 at 30 degrees gives 0.8 / 0.866 = 0.924.
  // Near 90 degrees the cosine nears zero and the ratio grows without bound.
  return angle.wheel_to_shock_geom / std::cos(angle.mount_angle_deg * 0.017453292519943295);
}

// Open at stroke fraction x when open_from_fraction <= x <= open_to_fraction.
struct BypassTube {
  // Both bounds are inclusive. For example, 0.2 to 0.6 opens the tube over the middle 40 percent
  // of stroke_m, and a tube with from above to is never open by that rule.
  bool on_compression = false;
  double area_m2 = 0.0;
  double open_from_fraction = 0.0;
  double open_to_fraction = 0.0;
  bool operator==(const BypassTube&) const = default;
};

struct ShockSetup {
  Brand brand = Brand::Fox;
  std::string series;
  ShockType shock_type = ShockType::Coilover;
  double bore_m = 0.0;
  double shaft_m = 0.0;
  double stroke_m = 0.0;
  std::string piston_id;
  // A default-constructed variant holds MotionRatioDirect with ratio 0, so effective_motion_ratio
  // returns 0 until a ratio is set.
  MotionRatioInput motion_ratio;
  SpringConfig spring;
  std::uint8_t shocks_per_corner = 0;
  std::vector<BypassTube> bypass_tubes;
  bool operator==(const ShockSetup&) const = default;
};

namespace json {

template <>
struct UnitEnum<ShockType> {
  static constexpr std::array<std::string_view, 5> names{"Coilover", "SmoothBody", "InternalBypass", "ExternalBypass",
                                                         "AirBump"};
};

// Index 0 is Direct and index 1 is Angle, matching the alternatives of MotionRatioInput; keep the
// two in step.
template <>
struct VariantEnum<MotionRatioInput> {
  static constexpr std::array<std::string_view, 2> names{"Direct", "Angle"};
};

template <>
struct Newtype<MotionRatioDirect> {
  // Direct is described by its one member alone, unlike Angle, which gets a keyed Record below.
  static constexpr auto member = &MotionRatioDirect::ratio;
};

template <>
struct Record<MotionRatioAngle> {
  static constexpr std::string_view expected = "struct variant MotionRatioInput::Angle";
  static constexpr auto fields = std::tuple{
      required("wheel_to_shock_geom", &MotionRatioAngle::wheel_to_shock_geom),
      required("mount_angle_deg", &MotionRatioAngle::mount_angle_deg),
  };
};

template <>
struct Record<BypassTube> {
  static constexpr std::string_view expected = "struct BypassTube";
  static constexpr auto fields = std::tuple{
      required("on_compression", &BypassTube::on_compression),
      required("area_m2", &BypassTube::area_m2),
      required("open_from_fraction", &BypassTube::open_from_fraction),
      required("open_to_fraction", &BypassTube::open_to_fraction),
  };
};

template <>
struct Record<ShockSetup> {
  static constexpr std::string_view expected = "struct ShockSetup";
  static constexpr auto fields = std::tuple{
      required("brand", &ShockSetup::brand),
      required("series", &ShockSetup::series),
      required("shock_type", &ShockSetup::shock_type),
      required("bore_m", &ShockSetup::bore_m),
      required("shaft_m", &ShockSetup::shaft_m),
      required("stroke_m", &ShockSetup::stroke_m),
      required("piston_id", &ShockSetup::piston_id),
      required("motion_ratio", &ShockSetup::motion_ratio),
      required("spring", &ShockSetup::spring),
      required("shocks_per_corner", &ShockSetup::shocks_per_corner),
      required("bypass_tubes", &ShockSetup::bypass_tubes),
  };
};

}  // namespace json

QUENRA_JSON_SHARED(MotionRatioInput);
QUENRA_JSON_SHARED(ShockSetup);
// MotionRatioInput gets readers and writers of its own, besides being handled inside ShockSetup.
QUENRA_JSON_NAMED(MotionRatioInput, motion_ratio_input, to_json, from_json_text, from_json_value);
QUENRA_JSON_NAMED(ShockSetup, shock_setup, to_json, to_json_text, from_json_text, from_json_value);
}  // namespace quenra

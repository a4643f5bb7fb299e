/*
 * Records the physics fills in for the page: per-corner targets, a suggested shim stack with its
 * predicted curve and worst misses, and a zone-by-zone diagnosis. CorrectionResult gathers the
 * last two together with the measured, target and earlier predicted curves. Each struct compares
 * member by member through a defaulted ==, so any added field takes part in equality at once. The
 * json::Record specializations map each member to a required key of the same name. The macros at
 * the end name only to_json and to_json_text entry points, no readers.
 */
#pragma once
// What the physics computes for the page. These records are written only, never read back.
#include <cstdint>
#include <string>
#include <vector>

#include "quenra/json/codec.h"
#include "quenra/records/curve.h"
#include "quenra/records/shim.h"

namespace quenra {

// How the spring compares with what the corner needs; the UnitEnum names below spell these three
// enumerators in the same order.
enum class SpringFit : std::uint8_t { Ok, TooSoft, TooStiff };

// Low and high shaft-speed zones, compression before rebound; Diagnosis::findings follows this
// order.
enum class DampingZone : std::uint8_t { LowSpeedComp, HighSpeedComp, LowSpeedRebound, HighSpeedRebound };

// Direction of a Finding's miss against the target, written as Under, OnTarget or Over.
enum class FindingDirection : std::uint8_t { Under, OnTarget, Over };

// One corner's computed figures. The defaulted == includes target_curve, so DampingCurve must
// itself be equality-comparable.
struct CornerTarget {
  double sprung_kg = 0.0;
  double wheel_rate_n_per_m = 0.0;
  double natural_freq_hz = 0.0;
  double critical_damping_wheel = 0.0;  // N*s/m
  double shaft_damping_comp = 0.0;      // N*s/m
  double shaft_damping_rebound = 0.0;   // N*s/m
  SpringFit spring_fit = SpringFit::Ok;
  double preload_force_n = 0.0;
  double static_shock_sag_m = 0.0;
  double ride_height_m = 0.0;
  DampingCurve target_curve;
  bool operator==(const CornerTarget&) const = default;
};

// One grid point where a prediction misses the target.
struct WorstRegion {
  double velocity_mps = 0.0;
  bool is_compression = false;
  // For a predicted 450 N against a 500 N target, delta_n is -50 and relative is -0.1; a negative
  // value means the prediction falls short.
  double delta_n = 0.0;   // predicted minus target
  double relative = 0.0;  // delta_n / target, 0 for a target of at most 1e-6 N
  bool operator==(const WorstRegion&) const = default;
};

// A candidate stack, the curve it is predicted to give and its rms_n miss; worst_regions keeps
// only the few largest single misses.
struct StackSuggestion {
  StackSetup stack;
  DampingCurve predicted;
  double rms_n = 0.0;
  std::vector<WorstRegion> worst_regions;  // largest miss first, at most four
  bool operator==(const StackSuggestion&) const = default;
};

struct Finding {
  DampingZone zone = DampingZone::LowSpeedComp;
  double mean_delta_n = 0.0;
  double mean_relative = 0.0;
  FindingDirection direction = FindingDirection::OnTarget;
  std::string recommendation;
  bool operator==(const Finding&) const = default;
};

struct Diagnosis {
  std::vector<Finding> findings;  // in zone order
  // A default Diagnosis has no findings and reads as on target, so a result built without advice
  // reports nothing wrong.
  bool on_target = true;
  bool operator==(const Diagnosis&) const = default;
};

struct CorrectionResult {
  DampingCurve measured;
  DampingCurve target;
  DampingCurve predicted_before;
  double calibration_relative_residual = 0.0;
  std::string calibration_state;  // the plain name of the fitted CalibrationState
  Diagnosis advice;
  StackSuggestion suggestion;
  bool operator==(const CorrectionResult&) const = default;
};

// A shim size offered for a bore, in metres.
struct ShimOption {
  double od_m = 0.0;
  double id_m = 0.0;
  double thickness_m = 0.0;
  bool operator==(const ShimOption&) const = default;
};

namespace json {

// One name per enumerator, in declaration order; the array size must equal the enumerator count,
// here three.
template <>
struct UnitEnum<SpringFit> {
  static constexpr std::array<std::string_view, 3> names{"Ok", "TooSoft", "TooStiff"};
};

template <>
struct UnitEnum<DampingZone> {
  static constexpr std::array<std::string_view, 4> names{"LowSpeedComp", "HighSpeedComp", "LowSpeedRebound",
                                                         "HighSpeedRebound"};
};

template <>
struct UnitEnum<FindingDirection> {
  static constexpr std::array<std::string_view, 3> names{"Under", "OnTarget", "Over"};
};

template <>
struct Record<CornerTarget> {
  static constexpr std::string_view expected = "struct CornerTarget";
  // Keys match member names; changing a key string changes the JSON the page receives.
  static constexpr auto fields = std::tuple{
      required("sprung_kg", &CornerTarget::sprung_kg),
      required("wheel_rate_n_per_m", &CornerTarget::wheel_rate_n_per_m),
      required("natural_freq_hz", &CornerTarget::natural_freq_hz),
      required("critical_damping_wheel", &CornerTarget::critical_damping_wheel),
      required("shaft_damping_comp", &CornerTarget::shaft_damping_comp),
      required("shaft_damping_rebound", &CornerTarget::shaft_damping_rebound),
      required("spring_fit", &CornerTarget::spring_fit),
      required("preload_force_n", &CornerTarget::preload_force_n),
      required("static_shock_sag_m", &CornerTarget::static_shock_sag_m),
      required("ride_height_m", &CornerTarget::ride_height_m),
      required("target_curve", &CornerTarget::target_curve),
  };
};

template <>
struct Record<WorstRegion> {
  static constexpr std::string_view expected = "struct WorstRegion";
  // Written as elements of StackSuggestion::worst_regions, four keys each.
  static constexpr auto fields = std::tuple{
      required("velocity_mps", &WorstRegion::velocity_mps),
      required("is_compression", &WorstRegion::is_compression),
      required("delta_n", &WorstRegion::delta_n),
      required("relative", &WorstRegion::relative),
  };
};

template <>
struct Record<StackSuggestion> {
  static constexpr std::string_view expected = "struct StackSuggestion";
  static constexpr auto fields = std::tuple{
      required("stack", &StackSuggestion::stack),
      required("predicted", &StackSuggestion::predicted),
      required("rms_n", &StackSuggestion::rms_n),
      required("worst_regions", &StackSuggestion::worst_regions),
  };
};

template <>
struct Record<Finding> {
  static constexpr std::string_view expected = "struct Finding";
  static constexpr auto fields = std::tuple{
      required("zone", &Finding::zone),
      required("mean_delta_n", &Finding::mean_delta_n),
      required("mean_relative", &Finding::mean_relative),
      required("direction", &Finding::direction),
      required("recommendation", &Finding::recommendation),
  };
};

template <>
struct Record<Diagnosis> {
  static constexpr std::string_view expected = "struct Diagnosis";
  static constexpr auto fields = std::tuple{
      required("findings", &Diagnosis::findings),
      required("on_target", &Diagnosis::on_target),
  };
};

template <>
struct Record<CorrectionResult> {
  static constexpr std::string_view expected = "struct CorrectionResult";
  static constexpr auto fields = std::tuple{
      required("measured", &CorrectionResult::measured),
      required("target", &CorrectionResult::target),
      required("predicted_before", &CorrectionResult::predicted_before),
      required("calibration_relative_residual", &CorrectionResult::calibration_relative_residual),
      required("calibration_state", &CorrectionResult::calibration_state),
      required("advice", &CorrectionResult::advice),
      required("suggestion", &CorrectionResult::suggestion),
  };
};

template <>
struct Record<ShimOption> {
  static constexpr std::string_view expected = "struct ShimOption";
  static constexpr auto fields = std::tuple{
      required("od_m", &ShimOption::od_m),
      required("id_m", &ShimOption::id_m),
      required("thickness_m", &ShimOption::thickness_m),
  };
};

}  // namespace json

// Written only: the program never reads a result back. The enums are written by the fields
// that hold them.
QUENRA_JSON_SHARED_WRITER(CornerTarget);
// WorstRegion, StackSuggestion and Finding have no line of their own; each is reached only as a
// member of a record listed here.
QUENRA_JSON_SHARED_WRITER(Diagnosis);
QUENRA_JSON_SHARED_WRITER(CorrectionResult);
QUENRA_JSON_SHARED_WRITER(ShimOption);
QUENRA_JSON_NAMED(CornerTarget, corner_target, to_json_text);
QUENRA_JSON_NAMED(Diagnosis, diagnosis, to_json_text);
QUENRA_JSON_NAMED(CorrectionResult, correction_result, to_json_text);
// ShimOption alone gets to_json rather than to_json_text.
QUENRA_JSON_NAMED(ShimOption, shim_option, to_json);
}  // namespace quenra

#pragma once
// The record of a sessions row, written only by the dyno import.
#include <string>
#include <string_view>
#include <tuple>

#include "quenra/json/describe.h"

namespace quenra::commands {

// The summary of one import, the JSON of a sessions row. Its fields are declared in the order
// of their names, which is the order its stored text lists them; a number that is not finite
// is written as null.
struct SessionRecord {
  double calibration_relative_residual = 0.0;
  std::string calibration_state;
  bool on_target = true;
  std::string run_id;
  std::string stack_id;
  double target_vs_measured_rms_n = 0.0;
};

}  // namespace quenra::commands

namespace quenra::json {

template <>
struct Record<commands::SessionRecord> {
  using S = commands::SessionRecord;
  static constexpr std::string_view expected = "struct SessionRecord";
  static constexpr auto fields = std::tuple{
      required("calibration_relative_residual", &S::calibration_relative_residual),
      required("calibration_state", &S::calibration_state),
      required("on_target", &S::on_target),
      required("run_id", &S::run_id),
      required("stack_id", &S::stack_id),
      required("target_vs_measured_rms_n", &S::target_vs_measured_rms_n),
  };
};

}  // namespace quenra::json

// The curve records through the generic machinery: the predict reply text, key order after a
// round trip, and forces that are not numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "quenra/records/curve.h"

namespace quenra {
namespace {

// Speeds and zones are inch values times 0.0254, so they are stored in metres.
DampingCurve sample_curve() {
  DampingCurve c;
  c.grid.points_mps = {1 * 0.0254, 3 * 0.0254, 25 * 0.0254};
  c.compression_n = {120.5, 301.0, 2250.25};
  c.rebound_n = {200.0, 450.125, 3100.0};
  c.zones = {2.5 * 0.0254, 8 * 0.0254, 4 * 0.0254, 10 * 0.0254};
  return c;
}

// 3*0.0254 is written as 0.07619999999999999, the shortest text that reads back as the same
// double; forces keep a ".0" fraction.
constexpr std::string_view kSampleText =
    "{\"grid\":{\"points_mps\":[0.0254,0.07619999999999999,0.635]},"
    "\"compression_n\":[120.5,301.0,2250.25],\"rebound_n\":[200.0,450.125,3100.0],"
    "\"zones\":{\"low_speed_max_mps\":0.0635,\"knee_mps\":0.2032,"
    "\"reb_low_speed_max_mps\":0.1016,\"reb_knee_mps\":0.254}}";

TEST(JsonCurve, PredictReplyIsTheCurveObjectAlone) {
  EXPECT_EQ(damping_curve_to_json_text(sample_curve()), kSampleText);
  std::string out = "[";
  // The appending form adds to out without clearing it, shown by the kept "[" prefix.
  damping_curve_to_json(sample_curve(), out);
  EXPECT_EQ(out, std::string("[").append(kSampleText));
}

TEST(JsonCurve, AnyKeyOrderComesBackInDeclarationOrder) {
  // Keys come in another order, zones and grid use the array form, integers such as 200 stand for
  // doubles, and the unknown key "note" is skipped.
  const std::string shuffled =
      "\n{ \"zones\" : [0.0635, 0.2032, 0.1016, 0.254], \"note\": {\"x\": [1, 2]},\n"
      "  \"rebound_n\": [200, 450.125, 3100], \"grid\": [[0.0254, 0.07619999999999999, 0.635]],\n"
      "  \"compression_n\": [120.5, 301, 2250.25] }\n ";
  const auto from_text = damping_curve_from_json_text(shuffled);
  ASSERT_TRUE(from_text.ok()) << from_text.error().to_string();
  EXPECT_EQ(*from_text, sample_curve());
  EXPECT_EQ(damping_curve_to_json_text(*from_text), kSampleText);
  const auto from_value = damping_curve_from_json_value(*parse_json_value(shuffled));
  ASSERT_TRUE(from_value.ok()) << from_value.error().to_string();
  EXPECT_EQ(*from_value, sample_curve());
  EXPECT_EQ(damping_curve_from_json_text(shuffled + "x").error().message, "trailing characters");
}

TEST(JsonCurve, NonFiniteForceIsWrittenNullAndNotReadBack) {
  DampingCurve c = sample_curve();
  c.compression_n[1] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(json::all_finite(c));
  EXPECT_TRUE(json::all_finite(sample_curve()));
  // A non-finite force is written as null, and null is then refused where an f64 is wanted, at
  // column 85.
  const std::string text = damping_curve_to_json_text(c);
  EXPECT_NE(text.find("\"compression_n\":[120.5,null,2250.25]"), std::string::npos);
  const auto back = damping_curve_from_json_text(text);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().to_string(), "invalid type: null, expected f64 at line 1 column 85");
}

TEST(JsonCurve, TargetConfigBandIsAPair) {
  const auto config = target_config_from_json_value(
      *parse_json_value("{\"freq_band_hz\":[1,1.6],\"zeta_rebound\":0.45,\"zeta_comp\":0.3}"));
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->freq_band_hz, std::make_pair(1.0, 1.6));
  // freq_band_hz must be a pair; an empty array and a map are both refused.
  EXPECT_EQ(target_config_from_json_array(*parse_json_value("[0.3,0.45,[]]")).error().message,
            "invalid length 0, expected a tuple of size 2");
  EXPECT_EQ(target_config_from_json_object(
                *parse_json_value("{\"zeta_comp\":0.3,\"zeta_rebound\":0.45,\"freq_band_hz\":{\"lo\":1}}"))
                .error()
                .message,
            "invalid type: map, expected a tuple of size 2");
}

}  // namespace
}  // namespace quenra

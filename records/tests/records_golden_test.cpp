// Exact texts of the records the page, the store and the backup file see.
#include <string>

#include <gtest/gtest.h>

#include "records_samples.h"

namespace quenra {
namespace {

// The identity parameters write every scale as 1.0 and the offset as 0.0, with a decimal point
// even on whole numbers, and a Piston built with no arguments carries exactly these.
TEST(Golden, IdentityCalibration) {
  EXPECT_EQ(calibration_params_to_json_text(identity_calibration_params()),
            R"({"area_scale":1.0,"bleed_coeff_scale":1.0,"discharge_coeff_scale":1.0,"stack_lift_offset_pa":0.0})");
  EXPECT_TRUE(Piston{}.calibration == identity_calibration_params());
}

TEST(Golden, DefaultUseCaseWritesAndReadsBack) {
  const std::string text =
      R"({"terrain":{"rock_crawl":1.0,"technical_trail":1.0,"whoops":1.0,"high_speed_desert":1.0},)"
      R"("driving_style":0.4,"tire":{"diameter_m":0.9398,"pressure_kpa_min":82.7,"pressure_kpa_max":124.1}})";
  EXPECT_EQ(use_case_to_json_text(default_use_case()), text);
  auto back = use_case_from_json_text(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_TRUE(back.value() == default_use_case());
  // The array form gives the fields in declaration order, with terrain as four numbers and the
  // tire as three; whole numbers such as 1 are taken where doubles are expected, and the text and
  // parsed-value readers must give the same record.
  for (const char* arrays : {"[[1,1,1,1],0.4,[0.9398,82.7,124.1]]"}) {
    auto from_text = use_case_from_json_text(arrays);
    auto from_value = use_case_from_json_value(JsonValue::parse(arrays));
    ASSERT_TRUE(from_text.ok() && from_value.ok());
    EXPECT_TRUE(from_text.value() == default_use_case());
    EXPECT_TRUE(from_value.value() == default_use_case());
  }
}

TEST(Golden, WholeVehicle) {
  EXPECT_EQ(vehicle_to_json_text(samples::vehicle()),
            R"({"id":"veh-1","make":"Toyota","model":"Tacoma \\ TRD","year":4294967295,"notes":"",)"
            R"("wheelbase_m":3.2258,"track_front_m":1.6002,"track_rear_m":1.6,)"
            R"("mass":{"PerCorner":[{"total_kg":620.0,"unsprung_kg":70.5},{"total_kg":615.25,"unsprung_kg":70.0},)"
            R"({"total_kg":540.0,"unsprung_kg":80.0},{"total_kg":545.0,"unsprung_kg":80.0}]},)"
            "\"added_load\":[{\"name\":\"Spare "
            "\xF0\x9F\x9B\x9E\",\"mass_kg\":40.0,\"position_fraction\":1.5,\"lateral_bias\":-2.0},"
            R"({"name":"winch\u001f","mass_kg":38.5,"position_fraction":0.0,"lateral_bias":0.0}],)"
            R"("use_case":{"terrain":{"rock_crawl":0.0,"technical_trail":2.0,"whoops":1.5,"high_speed_desert":-1.0},)"
            R"("driving_style":3.0,"tire":{"diameter_m":1.0668,"pressure_kpa_min":55.0,"pressure_kpa_max":103.4}}})");
}

// A vehicle that names neither year nor use case reads with none and the default, and is
// written back with null and the default in full.
TEST(Golden, VehicleWithoutYearOrUseCase) {
  // Whole numbers, AxleSplit keys out of declaration order, and no year or use_case key at all.
  const std::string stored =
      R"({"id":"v","make":"m","model":"x","notes":"n","wheelbase_m":3,"track_front_m":1.5,"track_rear_m":1.5,)"
      R"("mass":{"AxleSplit":{"rear_unsprung_kg":85,"front_axle_kg":1400,"rear_axle_kg":1250,"front_unsprung_kg":75}},"added_load":[]})";
  auto read = vehicle_from_json_text(stored);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_FALSE(read->year.has_value());
  EXPECT_TRUE(read->use_case == default_use_case());
  // On rewrite every number gains .0, the AxleSplit keys follow declaration order whatever order
  // they were read in, and the absent year is written as null rather than left out.
  EXPECT_EQ(vehicle_to_json_text(read.value()),
            R"({"id":"v","make":"m","model":"x","year":null,"notes":"n","wheelbase_m":3.0,"track_front_m":1.5,)"
            R"("track_rear_m":1.5,"mass":{"AxleSplit":{"front_axle_kg":1400.0,"rear_axle_kg":1250.0,)"
            R"("front_unsprung_kg":75.0,"rear_unsprung_kg":85.0}},"added_load":[],"use_case":)" +
                use_case_to_json_text(default_use_case()) + "}");
}

// Each variant is written as an object whose one key names the alternative; 4e-6 and 3.5e-6 take
// exponent form while 0.0635 stays plain, and a tube opening from 0.6 to 0.4 is written as given.
TEST(Golden, ShockSetup) {
  EXPECT_EQ(shock_setup_to_json_text(samples::shock()),
            R"({"brand":"Fox","series":"2.5 Factory","shock_type":"ExternalBypass","bore_m":0.0635,)"
            R"("shaft_m":0.022225,"stroke_m":0.3556,"piston_id":"fox-2.5",)"
            R"("motion_ratio":{"Angle":{"wheel_to_shock_geom":1.5,"mount_angle_deg":20.0}},)"
            R"("spring":{"Triple":{"rates_n_per_m":[60000.0,85000.5,120000.0],"crossover_travel_m":[]}},)"
            R"("shocks_per_corner":255,"bypass_tubes":[{"on_compression":true,"area_m2":4e-6,)"
            R"("open_from_fraction":0.2,"open_to_fraction":0.8},{"on_compression":false,"area_m2":3.5e-6,)"
            R"("open_from_fraction":0.6,"open_to_fraction":0.4}]})");
  // Writers append to the string they are given, so three calls leave three objects back to back
  // with no separator; this shows the Direct, DualRate and Single forms the sample shock does not
  // use.
  std::string parts;
  motion_ratio_input_to_json(MotionRatioDirect{1.0}, parts);
  spring_config_to_json(SpringDualRate{50000.0, 90000.0, 0.075}, parts);
  spring_config_to_json(SpringSingle{70000.0}, parts);
  EXPECT_EQ(parts,
            R"({"Direct":1.0}{"DualRate":{"soft_n_per_m":50000.0,"stiff_n_per_m":90000.0,"crossover_travel_m":0.075}})"
            R"({"Single":{"rate_n_per_m":70000.0}})");
}

TEST(Golden, DynoRuns) {
  // The zone limits are inch values in metres: 2.5, 8, 4 and 10 inches times 0.0254 give 0.0635,
  // 0.2032, 0.1016 and 0.254.
  const std::string zones =
      R"("zones":{"low_speed_max_mps":0.0635,"knee_mps":0.2032,"reb_low_speed_max_mps":0.1016,"reb_knee_mps":0.254})";
  // The curve shows the float format's branches: 1e16 prints as 1e+16, 0.00001 stays plain while
  // 2e-6 takes a bare exponent, -0.0 keeps its sign, and 123456.789 keeps every digit.
  EXPECT_EQ(dyno_run_to_json_text(samples::run()),
            R"({"id":"run-mabc-1","source":"image_trace","vehicle_id":"veh-1","corner":"RearLeft",)"
            R"("stack_id":"suggested","piston_id":"fox-2.5","gas_pressure_pa":1378951.4586336,"temperature_c":21.5,)"
            R"("samples":[{"time_s":0.0,"position_m":0.01,"velocity_mps":0.0254,"force_n":120.0},)"
            R"({"time_s":0.002,"position_m":-0.011,"velocity_mps":-0.5,"force_n":-800.25}],)"
            R"("curve":{"grid":{"points_mps":[0.0254,0.0635,0.254,1.0]},"compression_n":[12.5,250.0,1e+16,123456.789],)"
            R"("rebound_n":[0.00001,-0.0,2e-6,3.0],)" +
                zones + "}}");
  // An absent temperature is written as null and an empty piston id as an empty string; empty
  // sample and curve lists still appear as [].
  EXPECT_EQ(dyno_run_to_json_text(samples::run_bare()),
            R"({"id":"run-mabc-1","source":"laba7_csv","vehicle_id":"veh-1","corner":"FrontRight",)"
            R"("stack_id":"suggested","piston_id":"","gas_pressure_pa":1378951.4586336,"temperature_c":null,)"
            R"("samples":[],"curve":{"grid":{"points_mps":[]},"compression_n":[],"rebound_n":[],)" +
                zones + "}}");
}

// brand_name gives the bare name; brand_to_json appends it quoted, as it appears inside a record.
TEST(Golden, PlainNames) {
  EXPECT_EQ(brand_name(Brand::King), "King");
  std::string quoted;
  brand_to_json(Brand::King, quoted);
  EXPECT_EQ(quoted, "\"King\"");
  EXPECT_EQ(calibration_state_name(CalibrationState::theoretical), "theoretical");
  EXPECT_EQ(calibration_state_name(CalibrationState::partially_calibrated), "partially_calibrated");
  EXPECT_EQ(calibration_state_name(CalibrationState::calibrated), "calibrated");
  // Concatenating the four names checks each corner's spelling in one comparison.
  EXPECT_EQ(corner_name(Corner::FrontLeft) + corner_name(Corner::FrontRight) + corner_name(Corner::RearLeft) +
                corner_name(Corner::RearRight),
            "FrontLeftFrontRightRearLeftRearRight");
}

// With a geometric ratio of 1.0 the results follow 1/cos of the mount angle: 20° gives 1.0642, 90°
// gives about 1.63e16 rather than infinity because the cosine of the rounded π/2 is about 6.1e-17,
// and past 90° the cosine and so the ratio turn negative; a direct ratio passes through, sign and
// all.
TEST(Golden, EffectiveMotionRatio) {
  EXPECT_EQ(effective_motion_ratio(MotionRatioAngle{1.0, 20.0}), 1.064177772475912);
  EXPECT_EQ(effective_motion_ratio(MotionRatioAngle{1.0, 0.0}), 1.0);
  EXPECT_NEAR(effective_motion_ratio(MotionRatioAngle{1.0, 90.0}), 1.633123935319537e16, 1e1);
  EXPECT_LT(effective_motion_ratio(MotionRatioAngle{1.0, 120.0}), 0.0);
  EXPECT_EQ(effective_motion_ratio(MotionRatioDirect{-0.25}), -0.25);
}

// The results are written only; their texts are what the page and the corrections row get.
TEST(Golden, Results) {
  // An empty diagnosis counts as on target.
  EXPECT_EQ(diagnosis_to_json_text(Diagnosis{}), R"({"findings":[],"on_target":true})");

  // One single-point curve fills every curve slot, so its text, written once below, can be spliced
  // into each expected position.
  const DampingCurve one{VelocityGrid{{0.1}}, {100.0}, {150.0}, samples::standard_zones()};
  CorrectionResult result{
      one,
      one,
      one,
      0.125,
      calibration_state_name(CalibrationState::partially_calibrated),
      Diagnosis{
          {Finding{DampingZone::HighSpeedRebound, -12.5, -0.1, FindingDirection::Under, "Add \"rebound\" stack."}},
          false},
      StackSuggestion{StackSetup{"suggested", {}, {}, 1e-6, 0.0, 0.0}, one, 2.5, {WorstRegion{0.1, false, 0.0, 0.0}}}};
  const std::string curve = damping_curve_to_json_text(one);
  // The recommendation's inner quotes are escaped, the empty shim lists become empty arrays, and
  // 1e-6 takes exponent form.
  EXPECT_EQ(
      correction_result_to_json_text(result),
      R"({"measured":)" + curve + R"(,"target":)" + curve + R"(,"predicted_before":)" + curve +
          R"(,"calibration_relative_residual":0.125,"calibration_state":"partially_calibrated",)"
          R"("advice":{"findings":[{"zone":"HighSpeedRebound","mean_delta_n":-12.5,"mean_relative":-0.1,)"
          R"("direction":"Under","recommendation":"Add \"rebound\" stack."}],"on_target":false},)"
          R"("suggestion":{"stack":{"id":"suggested","compression":{"shims":[]},"rebound":{"shims":[]},)"
          R"("bleed_area_m2":1e-6,"gas_pressure_pa":0.0,"crossover_gap_m":0.0},"predicted":)" +
          curve +
          R"(,"rms_n":2.5,"worst_regions":[{"velocity_mps":0.1,"is_compression":false,"delta_n":0.0,"relative":0.0}]}})");

  // Fields are positional; spring_fit is written as its enumerator name, TooStiff.
  CornerTarget target{90.5, 30000.0, 1.5, 2000.0, 1500.0, 3500.0, SpringFit::TooStiff, 4000.0, 0.05, 0.1, one};
  EXPECT_EQ(corner_target_to_json_text(target),
            R"({"sprung_kg":90.5,"wheel_rate_n_per_m":30000.0,"natural_freq_hz":1.5,"critical_damping_wheel":2000.0,)"
            R"("shaft_damping_comp":1500.0,"shaft_damping_rebound":3500.0,"spring_fit":"TooStiff",)"
            R"("preload_force_n":4000.0,"static_shock_sag_m":0.05,"ride_height_m":0.1,"target_curve":)" +
                curve + "}");
  std::string option;
  // Three thousandths of an inch, 3 × 0.0254 / 1000 = 7.62e-5 m, is written plain as 0.0000762, as
  // 0.00001 is.
  shim_option_to_json(ShimOption{0.04, 0.008, 3 * 0.0254 / 1000}, option);
  EXPECT_EQ(option, R"({"od_m":0.04,"id_m":0.008,"thickness_m":0.0000762})");
}

}  // namespace
}  // namespace quenra

// One table of the reader cases that differ between the families: lengths of the array forms,
// optional and defaulted keys, duplicates, integer widths and enum names, each with its exact
// message. Inputs are built from written samples with one change each.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "records_forms.h"
#include "records_samples.h"

namespace quenra {
namespace {

using forms::Ordered;

// The reader's message, or "ok". Text readers always give a position, value readers never.
template <auto Read>
std::string text(const std::string& input) {
  // Read is a reader that takes the raw text; its result is asked for ok(), and on failure for the
  // error's line and message.
  auto r = Read(input);
  // Success becomes the literal "ok", so accepting and rejecting rows share one string column; a
  // reader that accepts a row expecting an error shows up as an "ok" mismatch in the test body.
  if (r.ok()) return "ok";
  // A text reader's error must carry a position; a zero line fails the test here, but the message
  // is still returned, so the message comparison is reported as well.
  EXPECT_NE(r.error().line, 0u) << input;
  // Only the message text goes back to the table; the position is checked above and never compared
  // with an expected value.
  return r.error().message;
}
template <auto Read>
std::string value(const std::string& input) {
  // The same input string is parsed into a JsonValue first, so the value reader sees structure,
  // not characters; the table gives inputs that differ only in syntax, such as a repeated key or
  // text after the record, to text readers.
  auto r = Read(JsonValue::parse(input));
  if (r.ok()) return "ok";
  // The reverse rule: an error found in an already parsed value has no source position, so a
  // non-zero line fails the test; as above, the message is still returned.
  EXPECT_EQ(r.error().line, 0u) << input;
  // Returning the message lets one Case row compare text and value readers in the same way.
  return r.error().message;
}

// `base` with the value at each JSON pointer replaced by the raw JSON given, or removed.
std::string edit(const std::string& base, std::vector<std::pair<std::string, std::optional<std::string>>> changes) {
  // ordered_json keeps members in the order they were written, so dump() after editing reproduces
  // the sample's key order; repeated() and the array form both depend on that order.
  Ordered v = Ordered::parse(base);
  // Changes apply one after another to the same value, so a later pointer sees the result of
  // earlier ones; several wrong members in one input, as in vehicle_bad_year_and_loads_value, test
  // which error the reader reports first.
  for (const auto& [pointer, raw] : changes) {
    // The pointer string is parsed once and serves both the replace and the remove branches; a
    // string that does not start with a slash is rejected by the library's pointer parser with an
    // exception.
    const Ordered::json_pointer p(pointer);
    // A present optional means replace or add with that raw JSON; nullopt means remove the member
    // or element.
    if (raw) {
      // Non-const operator[] with a pointer creates what is missing: a new key is added to an
      // object and an index at the array's end appends, so set(per_corner, "/mass/PerCorner/4",
      // ...) turns four entries into five, and "/motion_ratio/Angle/extra" adds an unknown key.
      v[p] = Ordered::parse(*raw);
    } else if (v.at(p.parent_pointer()).is_array()) {
      // Array elements are removed by index, which shifts later ones down: drop(veh_arr, {"/3"})
      // turns eleven values into ten, the next value slides into position 3, and the table expects
      // a type error there rather than a length error. at() throws if the parent path is absent.
      v.at(p.parent_pointer()).erase(std::stoul(p.back()));
    } else {
      // Object members are removed by unescaped key; erasing a key that is not present removes
      // nothing and does not throw.
      v.at(p.parent_pointer()).erase(p.back());
    }
  }
  // Compact output with no whitespace, so an object's text begins directly with its opening brace,
  // which repeated() relies on.
  return v.dump();
}
// Shorthand for a single replacement; raw is JSON text, so a string value must carry its own
// quotes, as in "\"2024\"".
std::string set(const std::string& base, const std::string& pointer, const std::string& raw) {
  // The braces build a one-element change list whose optional holds raw.
  return edit(base, {{pointer, raw}});
}
// Removes every listed path in the order given; for array paths the order matters, because each
// removal shifts the indices that follow it.
std::string drop(const std::string& base, std::vector<std::string> pointers) {
  // Every entry is nullopt, which edit() reads as remove.
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  // pointers is taken by value, so its strings can be moved into the change list instead of
  // copied.
  for (auto& p : pointers) changes.emplace_back(std::move(p), std::nullopt);
  // The whole list goes to edit() in one call, so all removals act on one parsed value and the
  // result is dumped once.
  return edit(base, std::move(changes));
}
// The array form (struct-variant content as arrays too when `text_form`), cut to n elements
// or extended by raw elements.
std::string arrays(const std::string& base, bool text_form = false) {
  // Records become arrays of their values in the sample's written key order; text_form is passed
  // as variant_content_as_array, so struct-variant content also becomes an array only for text
  // readers (shock_array_form), while the default keeps it as an object for value readers.
  return forms::as_arrays(Ordered::parse(base), text_form).dump();
}
// Keeps the first n elements and drops the rest; n must not exceed the array's length.
// first(veh_arr, 9) keeps nine of the eleven values and gives the "invalid length 9" rows.
std::string first(const std::string& array_text, std::size_t n) {
  // Parsed as ordered_json again, so the kept elements and any nested objects keep their order
  // when dumped.
  Ordered v = Ordered::parse(array_text);
  // Iterator arithmetic takes a signed difference, hence the cast from size_t; erasing up to end()
  // removes every element from index n on.
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
  return v.dump();
}
// Appends exactly one parsed element, giving an array one longer than the form, for example twelve
// values for the vehicle.
std::string plus(const std::string& array_text, const std::string& raw) {
  Ordered v = Ordered::parse(array_text);
  // raw is parsed, so it can be any JSON value, such as "0", "1" or "[]" in the rows.
  v.push_back(Ordered::parse(raw));
  return v.dump();
}
// A second occurrence of a key in text: `key_value` put before the written members.
std::string repeated(const std::string& base, const std::string& key_value) {
  // Replaces the leading brace with "{" + key_value + ",", so the extra member comes first and the
  // written one later; base must be a compact object with at least one member, since "{}" would
  // leave a dangling comma. repeated(veh, "\"year\":null") gives {"year":null,...,"year":...}.
  return "{" + key_value + "," + base.substr(1);
}

// `base` with `members` put first into the object that starts with `opening`.
std::string repeated_in(std::string base, const std::string& opening, const std::string& members) {
  // Inserts members right after the first occurrence of opening, before the object's existing
  // members, so members must end with a comma; with "{\"Triple\":{" and "\"rates_n_per_m\":[],"
  // the triple spring gets that key twice. If opening is absent, find gives npos and replace
  // throws std::out_of_range.
  return base.replace(base.find(opening), opening.size(), opening + members);
}

// One table row: which reader runs on which input, and the exact message expected from it.
struct Case {
  // Also the suffix of the generated test name, so each must be unique and use only letters,
  // digits and underscores.
  std::string name;
  // A plain function pointer; every text<> and value<> instantiation has this signature, so any
  // row can pair any wrapped reader with any input.
  std::string (*read)(const std::string&);
  // Already the final text given to the reader, built by the helpers above from a written sample
  // or written by hand.
  std::string input;
  // "ok" for acceptance, otherwise the reader's full message, compared with == and never as a
  // prefix.
  std::string expected;
};

// Called once at test registration; each sample is written to text once here, and every row is
// built from those strings.
std::vector<Case> cases() {
  // veh carries the axle-split mass form and per_corner the per-corner one, as the /mass/AxleSplit
  // and /mass/PerCorner pointers used on each of them show.
  const std::string veh = vehicle_to_json_text(samples::vehicle_axle());
  const std::string per_corner = vehicle_to_json_text(samples::vehicle());
  // shock is reached through /spring/Triple and /motion_ratio/Angle pointers and dual through
  // /spring/DualRate, so each spring case starts from a sample that already holds that kind of
  // spring.
  const std::string shock = shock_setup_to_json_text(samples::shock());
  const std::string dual = shock_setup_to_json_text(samples::shock_direct_dual());
  // These also come from their writers, so their key order, and with it their array forms, follow
  // what the writers produce.
  const std::string piston = piston_to_json_text(samples::piston());
  const std::string stack = stack_setup_to_json_text(samples::stack());
  const std::string run = dyno_run_to_json_text(samples::run());
  const std::string row = inventory_row_to_json_text(samples::inventory_row());
  // These two are written by hand, not from samples; backup has an empty pistons list, so its rows
  // exercise only the version and the record's shape.
  const std::string config = R"({"zeta_comp":0.3,"zeta_rebound":0.45,"freq_band_hz":[1.2,1.8]})";
  const std::string backup = R"({"version":1,"pistons":[]})";

  // Each name pairs a family letter with t for a text reader or v for a value reader, and each is
  // a function pointer fitting Case::read; the stack, corner, target config, inventory row and
  // backup families appear with value readers only.
  constexpr auto vt = text<vehicle_from_json_text>;
  constexpr auto vv = value<vehicle_from_json_value>;
  constexpr auto st = text<shock_setup_from_json_text>;
  constexpr auto sv = value<shock_setup_from_json_value>;
  constexpr auto pt = text<piston_from_json_text>;
  constexpr auto pv = value<piston_from_json_value>;
  constexpr auto rt = text<dyno_run_from_json_text>;
  constexpr auto rv = value<dyno_run_from_json_value>;
  constexpr auto kv = value<stack_setup_from_json_value>;
  constexpr auto cv = value<corner_from_json_value>;
  constexpr auto tv = value<target_config_from_json_value>;
  constexpr auto iv = value<inventory_row_from_json_value>;
  constexpr auto bv = value<calibration_backup_from_json_value>;
  constexpr auto dt = text<damping_curve_from_json_text>;
  constexpr auto dv = value<damping_curve_from_json_value>;

  // Computed once for the vehicle length rows; the default keeps struct-variant content, here the
  // axle-split mass, as an object, as value readers require.
  const std::string veh_arr = arrays(veh);
  // Shared tails of the enum messages, so rows with an unknown name spell out the accepted names
  // only once.
  const std::string fox_or_king = "expected `Fox` or `King`";
  const std::string five_types =
      "expected one of `Coilover`, `SmoothBody`, `InternalBypass`, `ExternalBypass`, `AirBump`";

  // Where text and value readers get one extra element, the rows expect different messages:
  // "trailing characters" from text and "invalid length N, expected fewer elements in array" from
  // a value; too few elements give the same length message from both. Struct-variant content as an
  // array is accepted from text only.
  return {
      // Vehicle: year optional, use_case defaulted, the array form of 10 or 11 elements.
      {"vehicle_without_year_and_use_case", vt, drop(veh, {"/year", "/use_case"}), "ok"},
      {"vehicle_without_year_and_use_case_value", vv, drop(veh, {"/year", "/use_case"}), "ok"},
      {"vehicle_use_case_null", vt, set(veh, "/use_case", "null"), "invalid type: null, expected struct UseCase"},
      {"vehicle_use_case_null_value", vv, set(veh, "/use_case", "null"), "invalid type: null, expected struct UseCase"},
      {"vehicle_ten_elements", vt, first(veh_arr, 10), "ok"},
      {"vehicle_ten_elements_value", vv, first(veh_arr, 10), "ok"},
      {"vehicle_nine_elements", vt, first(veh_arr, 9), "invalid length 9, expected struct Vehicle with 11 elements"},
      {"vehicle_nine_elements_value", vv, first(veh_arr, 9),
       "invalid length 9, expected struct Vehicle with 11 elements"},
      {"vehicle_empty_array", vv, "[]", "invalid length 0, expected struct Vehicle with 11 elements"},
      {"vehicle_twelve_elements", vt, plus(veh_arr, "0"), "trailing characters"},
      {"vehicle_twelve_elements_value", vv, plus(veh_arr, "0"), "invalid length 12, expected fewer elements in array"},
      {"vehicle_array_without_year", vv, drop(veh_arr, {"/3"}), "invalid type: string \"\", expected u32"},
      {"vehicle_year_zero", vv, set(veh, "/year", "0"), "ok"},
      {"vehicle_year_negative", vt, set(veh, "/year", "-1"), "invalid value: integer `-1`, expected u32"},
      {"vehicle_year_too_big", vv, set(veh, "/year", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"vehicle_year_fraction", vt, set(veh, "/year", "2024.5"), "invalid type: floating point `2024.5`, expected u32"},
      {"vehicle_year_string", vv, set(veh, "/year", "\"2024\""), "invalid type: string \"2024\", expected u32"},
      {"vehicle_year_twice", vt, repeated(veh, "\"year\":null"), "duplicate field `year`"},
      {"vehicle_use_case_twice", vt, repeated(veh, "\"use_case\":[[1,1,1,1],0.4,[1,2,3]]"),
       "duplicate field `use_case`"},
      {"vehicle_missing_id_and_mass", vt, drop(veh, {"/mass", "/id"}), "missing field `id`"},
      {"vehicle_missing_added_load", vv, drop(veh, {"/added_load"}), "missing field `added_load`"},
      {"vehicle_missing_notes_and_rear_track", vv, drop(veh, {"/track_rear_m", "/notes"}), "missing field `notes`"},
      {"vehicle_keys_in_other_case", vv, R"({"ID":"a","Make":"b"})", "missing field `id`"},
      {"vehicle_bad_year_and_loads_value", vv, edit(veh, {{"/year", "-1"}, {"/added_load", "\"x\""}}),
       "invalid type: string \"x\", expected a sequence"},
      {"vehicle_not_a_record", vv, "5", "invalid type: integer `5`, expected struct Vehicle"},
      {"vehicle_not_a_record_text", vt, "\"veh\"", "invalid type: string \"veh\", expected struct Vehicle"},
      {"vehicle_trailing_text", vt, veh + " x", "trailing characters"},
      {"vehicle_empty_text", vt, " \n", "EOF while parsing a value"},
      // UseCase, TerrainMix, Tire, AddedLoadItem inside a vehicle.
      {"use_case_as_arrays", vv, set(veh, "/use_case", "[[1,1,1,1],0.4,[0.9398,82.7,124.1]]"), "ok"},
      {"use_case_missing_weight", vt,
       set(veh, "/use_case",
           R"({"terrain":{"rock_crawl":1,"technical_trail":1,"whoops":1},"driving_style":0.4,"tire":{"diameter_m":1,"pressure_kpa_min":80,"pressure_kpa_max":120}})"),
       "missing field `high_speed_desert`"},
      {"use_case_missing_tire", vv, drop(veh, {"/use_case/tire"}), "missing field `tire`"},
      {"use_case_tire_null", vt, set(veh, "/use_case/tire", "null"), "invalid type: null, expected struct Tire"},
      {"terrain_five_weights", vv, set(veh, "/use_case/terrain", "[1,1,1,1,1]"),
       "invalid length 5, expected fewer elements in array"},
      {"terrain_three_weights", vt, set(veh, "/use_case/terrain", "[1,1,1]"),
       "invalid length 3, expected struct TerrainMix with 4 elements"},
      {"load_mass_string", vt,
       set(veh, "/added_load", R"([{"name":"a","mass_kg":"40","position_fraction":0,"lateral_bias":0}])"),
       "invalid type: string \"40\", expected f64"},
      {"load_name_number", vv, set(veh, "/added_load", R"([["x",1,0,0],[5,1,0,0]])"),
       "invalid type: integer `5`, expected a string"},
      {"load_two_wrong_keys_value", vv,
       set(veh, "/added_load", R"([{"name":5,"mass_kg":"40","position_fraction":0,"lateral_bias":0}])"),
       "invalid type: string \"40\", expected f64"},
      {"load_two_wrong_keys_text", vt,
       set(veh, "/added_load", R"([{"name":5,"mass_kg":"40","position_fraction":0,"lateral_bias":0}])"),
       "invalid type: integer `5`, expected a string"},
      {"load_not_a_record", vv, set(veh, "/added_load", "[null]"), "invalid type: null, expected struct AddedLoadItem"},
      // MassEntry and CornerMass.
      {"per_corner_three", vt, drop(per_corner, {"/mass/PerCorner/3"}),
       "invalid length 3, expected an array of length 4"},
      {"per_corner_three_value", vv, drop(per_corner, {"/mass/PerCorner/3"}),
       "invalid length 3, expected an array of length 4"},
      {"per_corner_five", vt, set(per_corner, "/mass/PerCorner/4", "[1,2]"), "trailing characters"},
      {"per_corner_five_value", vv, set(per_corner, "/mass/PerCorner/4", "[1,2]"),
       "invalid length 5, expected fewer elements in array"},
      {"per_corner_entries_as_arrays", vv, set(veh, "/mass", R"({"PerCorner":[[1,2],[3,4],[5,6],[7,8]]})"), "ok"},
      {"per_corner_as_object", vt, set(veh, "/mass", R"({"PerCorner":{"FrontLeft":[1,2]}})"),
       "invalid type: map, expected an array of length 4"},
      {"per_corner_entry_number", vv, set(per_corner, "/mass/PerCorner/1", "7"),
       "invalid type: integer `7`, expected struct CornerMass"},
      {"corner_mass_one_number", vt, set(per_corner, "/mass/PerCorner/2", "[1]"),
       "invalid length 1, expected struct CornerMass with 2 elements"},
      {"corner_mass_missing_unsprung", vv, drop(per_corner, {"/mass/PerCorner/0/unsprung_kg"}),
       "missing field `unsprung_kg`"},
      {"axle_split_as_array", vt, set(veh, "/mass", R"({"AxleSplit":[1400,1250,75,85]})"), "ok"},
      {"axle_split_as_array_value", vv, set(veh, "/mass", R"({"AxleSplit":[1400,1250,75,85]})"),
       "invalid type: sequence, expected struct variant"},
      {"axle_split_three", vt, set(veh, "/mass", R"({"AxleSplit":[1400,1250,75]})"),
       "invalid length 3, expected struct variant MassEntry::AxleSplit with 4 elements"},
      {"axle_split_missing_rear", vv, drop(veh, {"/mass/AxleSplit/rear_unsprung_kg", "/mass/AxleSplit/rear_axle_kg"}),
       "missing field `rear_axle_kg`"},
      {"axle_split_number", vt, set(veh, "/mass", R"({"AxleSplit":1})"),
       "invalid type: integer `1`, expected struct variant MassEntry::AxleSplit"},
      {"per_corner_bare", vt, set(veh, "/mass", "\"PerCorner\""),
       "invalid type: unit variant, expected newtype variant"},
      {"axle_split_bare", vv, set(veh, "/mass", "\"AxleSplit\""),
       "invalid type: unit variant, expected struct variant"},
      {"mass_unknown_variant", vv, set(veh, "/mass", R"({"Percorner":[]})"),
       "unknown variant `Percorner`, expected `PerCorner` or `AxleSplit`"},
      {"mass_empty_object", vt, set(veh, "/mass", "{}"), "expected value"},
      // ShockSetup, MotionRatioInput, BypassTube.
      {"angle_one_number", st, set(shock, "/motion_ratio", R"({"Angle":[1.5]})"),
       "invalid length 1, expected struct variant MotionRatioInput::Angle with 2 elements"},
      {"angle_as_array", st, set(shock, "/motion_ratio", R"({"Angle":[1.5,20]})"), "ok"},
      {"angle_as_array_value", sv, set(shock, "/motion_ratio", R"({"Angle":[1.5,20]})"),
       "invalid type: sequence, expected struct variant"},
      {"angle_extra_key_value", sv, set(shock, "/motion_ratio/Angle/extra", "{}"), "ok"},
      {"angle_string", st, set(shock, "/motion_ratio", R"({"Angle":"x"})"),
       "invalid type: string \"x\", expected struct variant MotionRatioInput::Angle"},
      {"angle_missing_both", sv, set(shock, "/motion_ratio", R"({"Angle":{}})"), "missing field `wheel_to_shock_geom`"},
      {"angle_second_key", st, set(shock, "/motion_ratio", R"({"Angle":[1,2],"Direct":1})"), "expected value"},
      {"direct_integer", sv, set(shock, "/motion_ratio", R"({"Direct":1})"), "ok"},
      {"direct_string", st, set(shock, "/motion_ratio", R"({"Direct":"1"})"),
       "invalid type: string \"1\", expected f64"},
      {"direct_bare", st, set(shock, "/motion_ratio", "\"Direct\""),
       "invalid type: unit variant, expected newtype variant"},
      {"angle_bare_value", sv, set(shock, "/motion_ratio", "\"Angle\""),
       "invalid type: unit variant, expected struct variant"},
      {"motion_ratio_empty_object_value", sv, set(shock, "/motion_ratio", "{}"),
       "invalid value: map, expected map with a single key"},
      {"motion_ratio_number", st, set(shock, "/motion_ratio", "3"), "expected value"},
      {"motion_ratio_number_value", sv, set(shock, "/motion_ratio", "3"),
       "invalid type: integer `3`, expected string or map"},
      {"motion_ratio_unknown", sv, set(shock, "/motion_ratio", R"({"Ratio":1})"),
       "unknown variant `Ratio`, expected `Direct` or `Angle`"},
      {"shocks_per_corner_256", st, set(shock, "/shocks_per_corner", "256"),
       "invalid value: integer `256`, expected u8"},
      {"shocks_per_corner_negative", sv, set(shock, "/shocks_per_corner", "-1"),
       "invalid value: integer `-1`, expected u8"},
      {"shocks_per_corner_whole_float", st, set(shock, "/shocks_per_corner", "1.0"),
       "invalid type: floating point `1.0`, expected u8"},
      {"shock_type_lower_case", sv, set(shock, "/shock_type", "\"coilover\""),
       "unknown variant `coilover`, " + five_types},
      {"shock_type_tagged", st, set(shock, "/shock_type", R"({"AirBump":null})"), "ok"},
      {"shock_missing_tubes", st, drop(shock, {"/bypass_tubes"}), "missing field `bypass_tubes`"},
      {"shock_tubes_null", sv, set(shock, "/bypass_tubes", "null"), "invalid type: null, expected a sequence"},
      {"shock_two_wrong_keys_value", sv, edit(shock, {{"/series", "5"}, {"/bore_m", "\"x\""}}),
       "invalid type: string \"x\", expected f64"},
      {"shock_two_wrong_keys_text", st, edit(shock, {{"/series", "5"}, {"/bore_m", "\"x\""}}),
       "invalid type: integer `5`, expected a string"},
      {"shock_series_twice", st, repeated(shock, "\"series\":\"a\""), "duplicate field `series`"},
      {"shock_array_form", st, arrays(shock, true), "ok"},
      {"shock_ten_elements", sv, first(arrays(shock), 10),
       "invalid length 10, expected struct ShockSetup with 11 elements"},
      {"shock_twelve_elements", st, plus(arrays(shock, true), "[]"), "trailing characters"},
      {"shock_twelve_elements_value", sv, plus(arrays(shock), "[]"),
       "invalid length 12, expected fewer elements in array"},
      {"tube_three_numbers", sv, set(shock, "/bypass_tubes/0", "[true,1,0]"),
       "invalid length 3, expected struct BypassTube with 4 elements"},
      {"tube_flag_number", st, set(shock, "/bypass_tubes/1/on_compression", "1"),
       "invalid type: integer `1`, expected a boolean"},
      {"tube_string", sv, set(shock, "/bypass_tubes/1", "\"t\""),
       "invalid type: string \"t\", expected struct BypassTube"},
      // SpringConfig: one key of two kinds, struct-variant content by form.
      {"dual_crossover_list", st, set(dual, "/spring/DualRate/crossover_travel_m", "[0.1]"),
       "invalid type: sequence, expected f64"},
      {"triple_crossover_number", sv, set(shock, "/spring/Triple/crossover_travel_m", "0.1"),
       "invalid type: floating point `0.1`, expected a sequence"},
      {"triple_rate_null", st, set(shock, "/spring/Triple/rates_n_per_m/1", "null"),
       "invalid type: null, expected f64"},
      {"triple_empty", sv, set(shock, "/spring", R"({"Triple":{"rates_n_per_m":[],"crossover_travel_m":[]}})"), "ok"},
      {"single_as_array", st, set(shock, "/spring", R"({"Single":[70000]})"), "ok"},
      {"single_as_array_value", sv, set(shock, "/spring", R"({"Single":[70000]})"),
       "invalid type: sequence, expected struct variant"},
      {"dual_one_number", st, set(shock, "/spring", R"({"DualRate":[1]})"),
       "invalid length 1, expected struct variant SpringConfig::DualRate with 3 elements"},
      {"dual_four_numbers", st, set(shock, "/spring", R"({"DualRate":[1,2,3,4]})"), "trailing characters"},
      {"single_bare", st, set(shock, "/spring", "\"Single\""), "invalid type: unit variant, expected struct variant"},
      {"spring_two_keys", st, set(shock, "/spring", R"({"Single":{"rate_n_per_m":1},"DualRate":{}})"),
       "expected value"},
      {"spring_two_keys_value", sv, set(shock, "/spring", R"({"Single":{"rate_n_per_m":1},"DualRate":{}})"),
       "invalid value: map, expected map with a single key"},
      {"spring_lower_case", sv, set(shock, "/spring", R"({"single":{"rate_n_per_m":1}})"),
       "unknown variant `single`, expected one of `Single`, `DualRate`, `Triple`"},
      {"dual_missing_keys", st, set(shock, "/spring", R"({"DualRate":{"crossover_travel_m":1,"x":[]}})"),
       "missing field `soft_n_per_m`"},
      {"triple_key_twice", st, repeated_in(shock, "{\"Triple\":{", "\"rates_n_per_m\":[],"),
       "duplicate field `rates_n_per_m`"},
      // Piston, Brand, CalibrationState, CalibrationParams, the integer widths.
      {"brand_lower_case", pt, set(piston, "/brand", "\"king\""), "unknown variant `king`, " + fox_or_king},
      {"brand_tagged", pv, set(piston, "/brand", R"({"King":null})"), "ok"},
      {"brand_two_keys_value", pv, set(piston, "/brand", R"({"King":null,"Fox":null})"),
       "invalid value: map, expected map with a single key"},
      {"brand_tagged_with_value", pt, set(piston, "/brand", R"({"Fox":1})"),
       "invalid type: integer `1`, expected unit"},
      {"brand_number", pt, set(piston, "/brand", "0"), "expected value"},
      {"state_with_blank", pv, set(piston, "/calibration_state", "\"partially calibrated\""),
       "unknown variant `partially calibrated`, expected one of `theoretical`, `partially_calibrated`, `calibrated`"},
      {"calibration_as_array", pt, set(piston, "/calibration", "[1,1,1,0]"), "ok"},
      {"calibration_three_numbers", pv, set(piston, "/calibration", "[1,1,1]"),
       "invalid length 3, expected struct CalibrationParams with 4 elements"},
      {"calibration_string", pt, set(piston, "/calibration", "\"x\""),
       "invalid type: string \"x\", expected struct CalibrationParams"},
      {"calibration_missing_offset", pv, drop(piston, {"/calibration/stack_lift_offset_pa"}),
       "missing field `stack_lift_offset_pa`"},
      {"port_count_whole_float", pt, set(piston, "/port_count", "8.0"),
       "invalid type: floating point `8.0`, expected u32"},
      {"port_count_negative", pv, set(piston, "/port_count", "-1"), "invalid value: integer `-1`, expected u32"},
      {"port_count_too_big", pt, set(piston, "/port_count", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"backing_runs_negative", pv, set(piston, "/backing_runs", "-1"), "invalid value: integer `-1`, expected usize"},
      {"backing_runs_fraction", pt, set(piston, "/backing_runs", "1.5"),
       "invalid type: floating point `1.5`, expected usize"},
      {"backing_runs_beyond_64_bits", pt, set(piston, "/backing_runs", "18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e+19`, expected usize"},
      {"piston_missing_runs_and_id", pt, drop(piston, {"/backing_runs", "/id"}), "missing field `id`"},
      {"piston_twelve_elements", pt, first(arrays(piston), 12),
       "invalid length 12, expected struct Piston with 13 elements"},
      {"piston_fourteen_elements", pv, plus(arrays(piston), "1"),
       "invalid length 14, expected fewer elements in array"},
      {"piston_then_piston", pt, piston + piston, "trailing characters"},
      {"piston_bleed_reversed", pv, edit(piston, {{"/bleed_area_min_m2", "1"}, {"/bleed_area_max_m2", "0"}}), "ok"},
      // StackSetup, ShimStack, Shim, ShimRole (value readers only).
      {"shim_four_elements", kv, set(stack, "/compression/shims/0", R"([0.04,0.008,0.0002,1])"),
       "invalid length 4, expected struct Shim with 5 elements"},
      {"shim_six_elements", kv, set(stack, "/compression/shims/0", R"([0.04,0.008,0.0002,1,"face",1])"),
       "invalid length 6, expected fewer elements in array"},
      {"shim_as_array", kv, set(stack, "/rebound/shims/0", R"([0.04,0.008,0.0002,1,{"face":null}])"), "ok"},
      {"shim_number", kv, set(stack, "/rebound/shims/0", "5"), "invalid type: integer `5`, expected struct Shim"},
      {"shim_count_whole_float", kv, set(stack, "/rebound/shims/1/count", "2.0"),
       "invalid type: floating point `2.0`, expected u32"},
      {"shim_role_capital", kv, set(stack, "/compression/shims/2/role", "\"Face\""),
       "unknown variant `Face`, expected one of `face`, `crossover`, `clamp`, `pivot`, `spacer`"},
      {"shim_stack_empty_array", kv, set(stack, "/rebound", "[]"),
       "invalid length 0, expected struct ShimStack with 1 element"},
      {"shim_stack_one_empty_list", kv, set(stack, "/rebound", "[[]]"), "ok"},
      {"shim_stack_two_lists", kv, set(stack, "/rebound", "[[],[]]"),
       "invalid length 2, expected fewer elements in array"},
      {"shim_stack_string", kv, set(stack, "/compression", "\"x\""),
       "invalid type: string \"x\", expected struct ShimStack"},
      {"shims_not_a_list", kv, set(stack, "/compression/shims", "{}"), "invalid type: map, expected a sequence"},
      {"stack_five_elements", kv, first(arrays(stack), 5),
       "invalid length 5, expected struct StackSetup with 6 elements"},
      {"stack_not_a_record", kv, "true", "invalid type: boolean `true`, expected struct StackSetup"},
      // DynoRun, DynoSample, Corner, DynoSource.
      {"run_without_temperature", rt, drop(run, {"/temperature_c"}), "ok"},
      {"run_seven_elements", rt, first(arrays(run), 7), "invalid length 7, expected struct DynoRun with 10 elements"},
      {"run_seven_elements_value", rv, first(arrays(run), 7),
       "invalid length 7, expected struct DynoRun with 10 elements"},
      {"run_array_without_temperature", rv, drop(arrays(run), {"/7"}), "invalid type: sequence, expected f64"},
      {"run_temperature_twice", rt, repeated(set(run, "/temperature_c", "null"), "\"temperature_c\":null"),
       "duplicate field `temperature_c`"},
      {"run_temperature_string", rv, set(run, "/temperature_c", "\"warm\""),
       "invalid type: string \"warm\", expected f64"},
      {"run_missing_id_and_curve", rt, drop(run, {"/curve", "/id"}), "missing field `id`"},
      {"run_missing_samples_and_curve", rv, drop(run, {"/curve", "/samples"}), "missing field `samples`"},
      {"run_samples_null", rt, set(run, "/samples", "null"), "invalid type: null, expected a sequence"},
      {"run_gas_integer", rv, set(run, "/gas_pressure_pa", "5"), "ok"},
      {"sample_five_numbers", rt, set(run, "/samples/0", "[1,2,3,4,5]"), "trailing characters"},
      {"sample_five_numbers_value", rv, set(run, "/samples/0", "[1,2,3,4,5]"),
       "invalid length 5, expected fewer elements in array"},
      {"sample_string", rv, set(run, "/samples/1", "\"s\""), "invalid type: string \"s\", expected struct DynoSample"},
      {"run_curve_number", rv, set(run, "/curve", "1.5"),
       "invalid type: floating point `1.5`, expected struct DampingCurve"},
      {"run_source_unknown", rt, set(run, "/source", "\"csv\""),
       "unknown variant `csv`, expected `laba7_csv` or `image_trace`"},
      {"corner_name", cv, "\"RearLeft\"", "ok"},
      {"corner_tagged", cv, R"({"RearLeft":null})", "ok"},
      {"corner_lower_case", cv, "\"rearleft\"",
       "unknown variant `rearleft`, expected one of `FrontLeft`, `FrontRight`, `RearLeft`, `RearRight`"},
      {"corner_tagged_zero", cv, R"({"RearLeft":0})", "invalid type: integer `0`, expected unit"},
      {"corner_empty_object", cv, "{}", "invalid value: map, expected map with a single key"},
      {"corner_two_keys", cv, R"({"RearLeft":null,"RearRight":null})",
       "invalid value: map, expected map with a single key"},
      {"corner_number", cv, "2", "invalid type: integer `2`, expected string or map"},
      // DampingCurve, VelocityGrid, ZoneBoundaries.
      {"curve_empty", dt, R"({"grid":{"points_mps":[]},"compression_n":[],"rebound_n":[],"zones":[0,0,0,0]})", "ok"},
      {"curve_short_rebound", dv, R"({"grid":[[1,2]],"compression_n":[1,2],"rebound_n":[1],"zones":[0,0,0,0]})", "ok"},
      {"grid_empty_array", dv, R"([[],[],[],[0,0,0,0]])",
       "invalid length 0, expected struct VelocityGrid with 1 element"},
      {"grid_two_lists", dv, R"([[[1],[2]],[],[],[0,0,0,0]])", "invalid length 2, expected fewer elements in array"},
      {"grid_number", dt, R"([7,[],[],[0,0,0,0]])", "invalid type: integer `7`, expected struct VelocityGrid"},
      {"forces_not_a_list", dv, R"([[[]],"x",[],[0,0,0,0]])", "invalid type: string \"x\", expected a sequence"},
      {"zones_integer_knee", dt,
       R"([[[]],[],[],{"low_speed_max_mps":0,"knee_mps":1,"reb_low_speed_max_mps":0,"reb_knee_mps":0}])", "ok"},
      {"zones_null_knee", dt,
       R"([[[]],[],[],{"low_speed_max_mps":0,"knee_mps":null,"reb_low_speed_max_mps":0,"reb_knee_mps":0}])",
       "invalid type: null, expected f64"},
      {"zones_number", dv, R"([[[]],[],[],5])", "invalid type: integer `5`, expected struct ZoneBoundaries"},
      {"curve_five_elements", dt, R"([[[]],[],[],[0,0,0,0],1])", "trailing characters"},
      {"curve_three_elements", dv, R"([[[]],[],[]])", "invalid length 3, expected struct DampingCurve with 4 elements"},
      // TargetConfig: the band is a pair.
      {"band_one_number", tv, set(config, "/freq_band_hz", "[1]"), "invalid length 1, expected a tuple of size 2"},
      {"band_three_numbers", tv, set(config, "/freq_band_hz", "[1,2,3]"),
       "invalid length 3, expected fewer elements in array"},
      {"band_number", tv, set(config, "/freq_band_hz", "5"), "invalid type: integer `5`, expected a tuple of size 2"},
      {"band_string_element", tv, set(config, "/freq_band_hz", "[1,\"2\"]"),
       "invalid type: string \"2\", expected f64"},
      {"config_four_elements", tv, "[0.3,0.45,[1,2],0]", "invalid length 4, expected fewer elements in array"},
      {"config_two_elements", tv, "[0.3,0.45]", "invalid length 2, expected struct TargetConfig with 3 elements"},
      {"config_zeta_null", tv, set(config, "/zeta_comp", "null"), "invalid type: null, expected f64"},
      {"config_not_a_record", tv, "\"x\"", "invalid type: string \"x\", expected struct TargetConfig"},
      // InventoryRow.
      {"row_verified_number", iv, set(row, "/verified", "1"), "invalid type: integer `1`, expected a boolean"},
      {"row_integer_size", iv, set(row, "/od_mm", "3"), "ok"},
      {"row_two_wrong_keys", iv, edit(row, {{"/id", "1"}, {"/brand", "2"}}),
       "invalid type: integer `2`, expected a string"},
      {"row_missing_thickness_and_flag", iv, drop(row, {"/verified", "/thickness_mm"}), "missing field `thickness_mm`"},
      {"row_seven_elements", iv, plus(arrays(row), "1"), "invalid length 7, expected fewer elements in array"},
      {"row_five_elements", iv, first(arrays(row), 5),
       "invalid length 5, expected struct InventoryRow with 6 elements"},
      // CalibrationBackup.
      {"backup_version_two", bv, set(backup, "/version", "2"), "ok"},
      {"backup_version_whole_float", bv, set(backup, "/version", "1.0"),
       "invalid type: floating point `1.0`, expected u32"},
      {"backup_version_negative", bv, set(backup, "/version", "-1"), "invalid value: integer `-1`, expected u32"},
      {"backup_version_too_big", bv, set(backup, "/version", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"backup_version_null", bv, set(backup, "/version", "null"), "invalid type: null, expected u32"},
      {"backup_pistons_object", bv, set(backup, "/pistons", "{}"), "invalid type: map, expected a sequence"},
      {"backup_missing_both", bv, "{}", "missing field `version`"},
      {"backup_missing_pistons", bv, R"({"version":1})", "missing field `pistons`"},
      {"backup_array", bv, "[1,[]]", "ok"},
      {"backup_one_element", bv, "[1]", "invalid length 1, expected struct CalibrationBackup with 2 elements"},
      {"backup_three_elements", bv, "[1,[],3]", "invalid length 3, expected fewer elements in array"},
      {"backup_not_a_record", bv, "null", "invalid type: null, expected struct CalibrationBackup"},
  };
}

// Empty fixture; each instance receives one Case through GetParam().
class ReaderCase : public ::testing::TestWithParam<Case> {};

// Runs the row's reader and compares its whole message with the expected one.
TEST_P(ReaderCase, GivesItsMessage) {
  const Case& c = GetParam();
  // The input is streamed on mismatch, because it is built by the helpers and not written out in
  // the table.
  EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// ValuesIn copies the rows from cases(); the lambda names each instance after Case::name, so
// googletest rejects a duplicate or ill-formed name when the tests are registered.
INSTANTIATE_TEST_SUITE_P(Records, ReaderCase, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quenra

// One round trip per record family: write a rich sample, read it back from the text and from
// a parsed value (as written, with keys shuffled and unknown keys added, and in array form),
// compare, and write again byte for byte.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "records_forms.h"
#include "records_samples.h"

namespace quenra {
namespace {

// Readers are plain function pointers; round_trip takes them through std::type_identity_t so T is
// deduced from the sample and writer only, which lets a bare nullptr stand for a reader the type
// lacks.
template <class T>
using TextReader = JsonResult<T> (*)(std::string_view);
template <class T>
using ValueReader = JsonResult<T> (*)(const JsonValue&);

// Gives a printable outcome for assertion messages: "ok", or the error's own text.
template <class T>
std::string show(const JsonResult<T>& r) {
  return r.ok() ? std::string("ok") : r.error().to_string();
}

// Checks one sample through the named operations of its type; a null reader is one the type
// does not offer.
template <class T>
void round_trip(const T& sample, void (*write)(const T&, std::string&), std::type_identity_t<TextReader<T>> from_text,
                std::type_identity_t<ValueReader<T>> from_value) {
  // Writing after a non-empty prefix proves the writer appends rather than overwrites; the six
  // prefix characters are then erased so the rest is the record alone.
  std::string text = "prefix";
  write(sample, text);
  ASSERT_EQ(text.rfind("prefix", 0), 0u) << "writers append";
  text.erase(0, 6);
  // The named writer and the generic json::to_text must produce the same bytes.
  EXPECT_EQ(text, json::to_text(sample));

  // Three more inputs are derived from the written text: the same keys in a shuffled order, and
  // two array forms, one handed to the text readers and one to the value readers.
  const auto ordered = forms::Ordered::parse(text);
  const std::string shuffled = forms::shuffled(ordered);
  const std::string text_arrays = forms::as_arrays(ordered, true).dump();
  const std::string value_arrays = forms::as_arrays(ordered, false).dump();

  // Each read is kept with a label naming its form, so a failure says which form broke.
  std::vector<std::pair<std::string, JsonResult<T>>> reads;
  if (from_text != nullptr) {
    reads.emplace_back("text", from_text(text));
    reads.emplace_back("shuffled text", from_text(shuffled));
    reads.emplace_back("array text", from_text(text_arrays));
    // Whitespace before and after the document must be accepted by the text reader.
    reads.emplace_back("padded text", from_text(" \t\r\n" + text + "\n  "));
  }
  if (from_value != nullptr) {
    reads.emplace_back("value", from_value(JsonValue::parse(text)));
    reads.emplace_back("shuffled value", from_value(JsonValue::parse(shuffled)));
    reads.emplace_back("array value", from_value(JsonValue::parse(value_arrays)));
  }
  // A family with both readers null would check nothing, so that counts as a failure.
  ASSERT_FALSE(reads.empty());
  for (const auto& [form, read] : reads) {
    // The failure message prints the shuffled and array texts, since they are generated and not
    // otherwise visible.
    ASSERT_TRUE(read.ok()) << form << ": " << show(read) << "\nshuffled: " << shuffled << "\narrays: " << text_arrays;
    // Each read must equal the sample, and writing it again must give the original bytes, so the
    // written form has one key order and number spelling whatever order or form it was read from.
    EXPECT_TRUE(read.value() == sample) << form;
    std::string again;
    write(read.value(), again);
    EXPECT_EQ(again, text) << form;
  }
  // Every sample must be finite; a NaN or infinity is written as null, which would not read back.
  EXPECT_TRUE(json::all_finite(sample));
}

// One parameter of the suite: name becomes the test name's suffix, check runs the round trip.
struct Family {
  std::string name;
  std::function<void()> check;
};

// Stack and inventory_row pass nullptr for the text reader, so only their value forms are read.
std::vector<Family> families() {
  using namespace samples;
  return {
      {"curve",
       [] { round_trip(curve(), damping_curve_to_json, damping_curve_from_json_text, damping_curve_from_json_value); }},
      {"grid",
       [] {
         round_trip(curve().grid, velocity_grid_to_json, velocity_grid_from_json_text, velocity_grid_from_json_value);
       }},
      {"piston", [] { round_trip(piston(), piston_to_json, piston_from_json_text, piston_from_json_value); }},
      {"calibration",
       [] {
         round_trip(piston().calibration, calibration_params_to_json, calibration_params_from_json_text,
                    calibration_params_from_json_value);
       }},
      {"stack", [] { round_trip(stack(), stack_setup_to_json, nullptr, stack_setup_from_json_value); }},
      {"shock_angle_triple",
       [] { round_trip(shock(), shock_setup_to_json, shock_setup_from_json_text, shock_setup_from_json_value); }},
      {"shock_direct_dual",
       [] {
         round_trip(shock_direct_dual(), shock_setup_to_json, shock_setup_from_json_text, shock_setup_from_json_value);
       }},
      {"shock_single",
       [] {
         round_trip(shock_single(), shock_setup_to_json, shock_setup_from_json_text, shock_setup_from_json_value);
       }},
      {"spring",
       [] {
         round_trip(shock().spring, spring_config_to_json, spring_config_from_json_text, spring_config_from_json_value);
       }},
      {"motion_ratio",
       [] {
         round_trip(shock().motion_ratio, motion_ratio_input_to_json, motion_ratio_input_from_json_text,
                    motion_ratio_input_from_json_value);
       }},
      {"vehicle_per_corner",
       [] { round_trip(vehicle(), vehicle_to_json, vehicle_from_json_text, vehicle_from_json_value); }},
      {"vehicle_axle_split",
       [] { round_trip(vehicle_axle(), vehicle_to_json, vehicle_from_json_text, vehicle_from_json_value); }},
      {"mass",
       [] { round_trip(vehicle().mass, mass_entry_to_json, mass_entry_from_json_text, mass_entry_from_json_value); }},
      {"use_case",
       [] { round_trip(vehicle().use_case, use_case_to_json, use_case_from_json_text, use_case_from_json_value); }},
      {"run", [] { round_trip(run(), dyno_run_to_json, dyno_run_from_json_text, dyno_run_from_json_value); }},
      {"run_bare", [] { round_trip(run_bare(), dyno_run_to_json, dyno_run_from_json_text, dyno_run_from_json_value); }},
      {"corner", [] { round_trip(Corner::RearRight, corner_to_json, corner_from_json_text, corner_from_json_value); }},
      {"inventory_row",
       [] { round_trip(inventory_row(), inventory_row_to_json, nullptr, inventory_row_from_json_value); }},
  };
}

class RecordFamily : public ::testing::TestWithParam<Family> {};

TEST_P(RecordFamily, RoundTripsInEveryForm) { GetParam().check(); }

// The lambda names each instantiated test after its family; the names hold only letters and
// underscores, as test names need.
INSTANTIATE_TEST_SUITE_P(Records, RecordFamily, ::testing::ValuesIn(families()),
                         [](const auto& info) { return info.param.name; });

// The readers that take a value by form agree with the dispatching one.
TEST(RecordForms, ObjectAndArrayReadersTakeOnlyTheirForm) {
  // The object and array readers each take only their own form, while the dispatching reader used
  // in round_trip takes both.
  const std::string text = json::to_text(samples::vehicle());
  const JsonValue object = JsonValue::parse(text);
  const JsonValue array = JsonValue::parse(forms::as_arrays(forms::Ordered::parse(text), false).dump());
  EXPECT_TRUE(vehicle_from_json_object(object).ok());
  EXPECT_TRUE(vehicle_from_json_array(array).ok());
  // The error text names the JSON kind found, sequence for an array and map for an object, and the
  // record expected.
  EXPECT_EQ(vehicle_from_json_object(array).error().message, "invalid type: sequence, expected struct Vehicle");
  EXPECT_EQ(vehicle_from_json_array(object).error().message, "invalid type: map, expected struct Vehicle");
}

// The target configuration only ever comes in, as an object or an array of three.
TEST(RecordForms, TargetConfigReadsBothForms) {
  // The object carries an unknown key x, which is ignored; the array gives zeta_comp, zeta_rebound
  // and the band in that order, not the object's key order.
  for (const char* text :
       {R"({"freq_band_hz":[1.2,1.8],"zeta_rebound":0.45,"zeta_comp":0.3,"x":1})", R"([0.3,0.45,[1.2,1.8]])"}) {
    auto read = target_config_from_json_value(JsonValue::parse(text));
    ASSERT_TRUE(read.ok()) << text << ": " << show(read);
    EXPECT_TRUE(read.value() == samples::target_config()) << text;
  }
}

// Raw piston values pass through a backup unchanged, whatever their kind.
TEST(RecordForms, CalibrationBackupKeepsRawValues) {
  // Pistons are kept raw: an object, integers, a huge float, an escaped string, null, a boolean
  // and empty containers.
  const std::string text =
      R"({"version":1,"pistons":[{"name":"b","id":"a","calibration":{"stack_lift_offset_pa":0.0,"area_scale":1.0}},)"
      R"(3,-4,1.5e300,"x\n",null,true,[],{}]})";
  auto read = calibration_backup_from_json_value(JsonValue::parse(text));
  ASSERT_TRUE(read.ok()) << show(read);
  EXPECT_EQ(read->version, 1u);
  ASSERT_EQ(read->pistons.size(), 9u);
  // On write the raw object here comes back with its keys in sorted order, nested ones too; 3 and
  // -4 stay integers, 1.5e300 is spelled 1.5e+300 and the newline stays escaped.
  EXPECT_EQ(
      calibration_backup_to_json_text(read.value()),
      R"({"version":1,"pistons":[{"calibration":{"area_scale":1.0,"stack_lift_offset_pa":0.0},"id":"a","name":"b"},)"
      R"(3,-4,1.5e+300,"x\n",null,true,[],{}]})");
  // The array form is version, then pistons.
  auto as_array = calibration_backup_from_json_value(JsonValue::parse(R"([0,[{"k":2}]])"));
  ASSERT_TRUE(as_array.ok()) << show(as_array);
  EXPECT_EQ(as_array->version, 0u);
  EXPECT_EQ(calibration_backup_to_json_text(as_array.value()), R"({"version":0,"pistons":[{"k":2}]})");
  // A default-built backup writes version 1 and an empty piston list.
  EXPECT_EQ(calibration_backup_to_json_text(CalibrationBackup{}), R"({"version":1,"pistons":[]})");
}

// Read from a value it may change, a backup takes its raw pistons out of it, leaving null in
// their place, and reads the same as one read from a value it copies.
TEST(RecordForms, CalibrationBackupTakesItsRawValues) {
  const JsonValue parsed = JsonValue::parse(R"({"version":2,"pistons":[{"id":"a","n":[1,2.5]},[{}],"s"],"x":[1]})");
  // parsed is read by copy first to give a reference value; a copy of it is then read by
  // take_value, which may move out of it.
  const auto copied = calibration_backup_from_json_value(parsed);
  ASSERT_TRUE(copied.ok()) << show(copied);
  JsonValue taken_from = parsed;
  const auto taken = json::take_value<CalibrationBackup>(taken_from);
  ASSERT_TRUE(taken.ok()) << show(taken);
  EXPECT_TRUE(taken.value() == copied.value());
  // Each raw piston taken leaves null in its slot, three here.
  EXPECT_EQ(taken_from["pistons"], JsonValue::parse("[null,null,null]"));
  EXPECT_EQ(taken_from["x"], parsed["x"]);  // what is not read stays
  // A backup copied is whole and apart from its source; one moved leaves nothing behind.
  CalibrationBackup copy = taken.value();
  CalibrationBackup moved = std::move(copy);
  EXPECT_TRUE(copy.pistons.empty());
  EXPECT_TRUE(moved == copied.value());
  // Changing the moved backup's pistons leaves taken.value() as it was, so the two backups share
  // no raw values.
  moved.pistons[0] = moved.pistons[1];
  EXPECT_EQ(calibration_backup_to_json_text(moved), R"({"version":2,"pistons":[[{}],[{}],"s"]})");
  EXPECT_EQ(calibration_backup_to_json_text(taken.value()),
            R"({"version":2,"pistons":[{"id":"a","n":[1,2.5]},[{}],"s"]})");
}

// A record holding a number that is not finite is written with null, which no reader takes
// back; all_finite lets the store and the commands refuse it before writing.
TEST(RecordForms, NonFiniteNumbersAreFlaggedAndDoNotReadBack) {
  DynoRun run = samples::run();
  run.curve.rebound_n[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(json::all_finite(run));
  const std::string text = dyno_run_to_json_text(run);
  // The writer puts null where the NaN was, and the reader refuses null where a number is
  // required, reporting a line in the text.
  EXPECT_NE(text.find("\"rebound_n\":[0.00001,null,"), std::string::npos) << text;
  auto back = dyno_run_from_json_text(text);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().message, "invalid type: null, expected f64");
  EXPECT_NE(back.error().line, 0u);

  // An infinite optional temperature, a negative infinity pushed onto an empty crossover list, and
  // a NaN deep in a per-corner mass variant are each caught.
  DynoRun warm = samples::run();
  warm.temperature_c = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(json::all_finite(warm));

  ShockSetup shock = samples::shock();
  std::get<SpringTriple>(shock.spring).crossover_travel_m.push_back(-std::numeric_limits<double>::infinity());
  EXPECT_FALSE(json::all_finite(shock));

  Vehicle vehicle = samples::vehicle();
  std::get<MassPerCorner>(vehicle.mass).corners[3].unsprung_kg = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(json::all_finite(vehicle));

  // A default CorrectionResult is all finite; one infinite relative in a worst region is enough to
  // flag it.
  CorrectionResult result;
  EXPECT_TRUE(json::all_finite(result));
  result.suggestion.worst_regions.push_back(WorstRegion{0.1, true, 5.0, std::numeric_limits<double>::infinity()});
  EXPECT_FALSE(json::all_finite(result));
}

}  // namespace
}  // namespace quenra

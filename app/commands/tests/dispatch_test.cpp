// Dispatch by name and the texts of arguments that cannot be decoded.
#include <future>
#include <thread>

#include "command_fixture.h"

namespace quenra::testing {
namespace {

// One row of the exact-text table: the command name and the argument text, both sent as written,
// and the whole error text the call must answer.
struct ErrorCase {
  std::string command;
  std::string args;
  std::string text;
};

class DispatchTest : public CommandTest {};

// The expected texts echo the name exactly as sent, so the trailing space in "list_vehicles "
// shows up as two spaces before "not found". An empty argument text counts as a missing key, not
// as JSON that cannot be parsed.
TEST_F(DispatchTest, AnswersTheExactErrorTexts) {
  const std::string shock = shock_json();
  const std::vector<ErrorCase> cases = {
      // Names are matched whole and case-sensitively.
      {"List_vehicles", "{}", "Command List_vehicles not found"},
      {"list_vehicles ", "{}", "Command list_vehicles  not found"},
      {"list_vehicle", "{}", "Command list_vehicle not found"},
      {"", "{}", "Command  not found"},
      // A missing key, also when only its case differs or the arguments are no object.
      {"get_vehicle", "{}", "invalid args `id` for command `get_vehicle`: command get_vehicle missing required key id"},
      {"get_vehicle", R"({"ID":"veh-1"})",
       "invalid args `id` for command `get_vehicle`: command get_vehicle missing required key id"},
      {"get_vehicle", "[\"veh-1\"]",
       "invalid args `id` for command `get_vehicle`: command get_vehicle missing required key id"},
      {"get_vehicle", "null",
       "invalid args `id` for command `get_vehicle`: command get_vehicle missing required key id"},
      {"get_vehicle", "", "invalid args `id` for command `get_vehicle`: command get_vehicle missing required key id"},
      {"predict", "{\"shock\":" + shock + "}",
       "invalid args `pistonId` for command `predict`: command predict missing required key pistonId"},
      // A refused kind names what it found and what it expected.
      {"get_vehicle", R"({"id":5})",
       "invalid args `id` for command `get_vehicle`: invalid type: integer `5`, expected a string"},
      {"delete_vehicle", R"({"id":null})",
       "invalid args `id` for command `delete_vehicle`: invalid type: null, expected a string"},
      {"suggest", R"({"vehicleId":"veh-1","corner":"FrontLeft","gasPsi":"150"})",
       "invalid args `gasPsi` for command `suggest`: invalid type: string \"150\", expected f64"},
      {"get_shock", R"({"vehicleId":"veh-1","corner":3})",
       "invalid args `corner` for command `get_shock`: invalid type: integer `3`, expected string or map"},
      {"get_shock", R"({"vehicleId":"veh-1","corner":"frontLeft"})",
       "invalid args `corner` for command `get_shock`: unknown variant `frontLeft`, expected one of "
       "`FrontLeft`, `FrontRight`, `RearLeft`, `RearRight`"},
      {"save_vehicle", R"({"vehicle":"veh-1"})",
       "invalid args `vehicle` for command `save_vehicle`: invalid type: string \"veh-1\", expected struct "
       "Vehicle"},
      {"save_vehicle", R"({"vehicle":{"id":"veh-1"}})",
       "invalid args `vehicle` for command `save_vehicle`: missing field `make`"},
      {"compute_target", R"({"vehicleId":"veh-1","corner":"FrontLeft","config":"low"})",
       "invalid args `config` for command `compute_target`: invalid type: string \"low\", expected struct "
       "TargetConfig"},
      {"compute_target", R"({"vehicleId":"veh-1","corner":"FrontLeft","config":[0.3,0.4]})",
       "invalid args `config` for command `compute_target`: invalid length 2, expected struct TargetConfig "
       "with 3 elements"},
      {"save_inventory_row", R"({"row":{"id":"a","brand":"b","od_mm":1,"id_mm":1,"thickness_mm":1,"verified":1}})",
       "invalid args `row` for command `save_inventory_row`: invalid type: integer `1`, expected a boolean"},
      {"import_calibration", R"({"backup":{"version":1.0,"pistons":[]}})",
       "invalid args `backup` for command `import_calibration`: invalid type: floating point `1.0`, expected u32"},
      // Only the first failing argument, in decoding order, is reported.
      {"predict", R"({"shock":1,"pistonId":2,"stack":3})",
       "invalid args `shock` for command `predict`: invalid type: integer `1`, expected struct ShockSetup"},
      {"import_run_and_correct", R"({"gasPsi":"x","stack":1})",
       "invalid args `run` for command `import_run_and_correct`: command import_run_and_correct missing "
       "required key run"},
  };
  // Each case must fail and match its text in full. SCOPED_TRACE puts the command and arguments on
  // any failing expectation, so a mismatch names its row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    CommandAnswer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.text);
  }
}

// The seven argument texts cover an object, an array, a number, null, an object with an unrelated
// key, empty text and non-JSON. Both commands must still answer an empty list, so their arguments
// are never parsed.
TEST_F(DispatchTest, CommandsWithoutArgumentsIgnoreWhateverIsSent) {
  for (const char* args : {"{}", "[1,2]", "5", "null", "{\"id\":3}", "", "not json"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(ok("list_vehicles", args), "[]");
    EXPECT_EQ(ok("list_inventory", args), "[]");
  }
}

// Only the prefix is fixed; rfind with position 0 returns 0 exactly when the text starts with it.
// This prefix names no key, unlike the decoding errors above, and the parser's own message follows
// it.
TEST_F(DispatchTest, ArgumentsThatAreNotJsonAreAnErrorOfTheCommand) {
  const std::string text = error("get_vehicle", "{\"id\":");
  EXPECT_EQ(text.rfind("invalid args for command `get_vehicle`: ", 0), 0u) << text;
}

// identity_calibration answers the neutral calibration: three scales of 1.0 and an offset of 0.0.
// It does so with a null state and arguments that are not JSON, and the same text comes back with
// a real state.
TEST_F(DispatchTest, IdentityCalibrationNeedsNoStateAndEveryOtherCommandDoes) {
  const std::string neutral =
      R"({"area_scale":1.0,"bleed_coeff_scale":1.0,"discharge_coeff_scale":1.0,"stack_lift_offset_pa":0.0})";
  CommandAnswer without_state = invoke_handler(nullptr, "identity_calibration", "not even json");
  EXPECT_TRUE(without_state.ok);
  EXPECT_EQ(without_state.text, neutral);
  EXPECT_EQ(ok("identity_calibration"), neutral);

  // Any other command with a null state is refused with the `state` argument error.
  CommandAnswer missing = invoke_handler(nullptr, "list_vehicles", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "invalid args `state` for command `list_vehicles`: the database is not open yet");
  // The name is checked before the state.
  EXPECT_EQ(invoke_handler(nullptr, "nope", "{}").text, "Command nope not found");
  // A held lock is never waited for.
  std::lock_guard held(state_->mutex);
  EXPECT_TRUE(call("identity_calibration").ok);
}

// The holder thread takes the lock and signals `locked`, then blocks until `release`. The main
// thread waits for `locked`, so the lock is surely held during the call. Only after the call does
// it set `release` and join.
TEST_F(DispatchTest, IdentityCalibrationAnswersWhileAnotherThreadHoldsTheLock) {
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    std::lock_guard held(state_->mutex);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  const CommandAnswer answer = call("identity_calibration");
  release.set_value();
  holder.join();
  EXPECT_TRUE(answer.ok) << answer.text;
  // The answer given under contention must equal the one given with the lock free.
  EXPECT_EQ(answer.text, ok("identity_calibration"));
}

// Nineteen names are listed here, and identity_calibration below makes twenty. Each listed name
// must be refused without state with the same text, and command_facts must mark it as needing
// state.
TEST_F(DispatchTest, EveryOneOfTheTwentyCommandsIsHandled) {
  for (const char* name : {"seed_defaults", "list_vehicles", "get_vehicle", "save_vehicle", "delete_vehicle",
                           "list_pistons", "save_piston", "save_shock", "get_shock", "compute_target", "predict",
                           "shim_options", "suggest", "import_run_and_correct", "list_runs", "list_inventory",
                           "save_inventory_row", "export_calibration", "import_calibration"}) {
    SCOPED_TRACE(name);
    const CommandAnswer answer = invoke_handler(nullptr, name, "{}");
    EXPECT_FALSE(command_facts(name).stateless);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text,
              "invalid args `state` for command `" + std::string(name) + "`: the database is not open yet");
  }
  EXPECT_TRUE(invoke_handler(nullptr, "identity_calibration", "{}").ok);
  EXPECT_TRUE(command_facts("identity_calibration").stateless);
  EXPECT_FALSE(command_facts("nope").stateless) << "a name not in the table promises nothing";
}

// Each command's facts, from one lookup: the body its arguments need, and whether it writes.
TEST(CommandFacts, EachCommandStatesTheBodyItsArgumentsNeedAndWhetherItWrites) {
  constexpr std::size_t KiB = 1024;
  constexpr std::size_t MiB = 1024 * KiB;
  struct Case {
    const char* command;
    std::size_t bound;
    bool writes;
  };
  // Unknown names, including the empty name and "Import_calibration" (a case variant of a real
  // name), get the smallest bound and are never counted as writing. So lookup is case-sensitive
  // here too.
  const Case cases[] = {
      // No arguments: the body is never read; the page sends "{}".
      {"seed_defaults", 64 * KiB, true},
      {"list_vehicles", 64 * KiB, false},
      {"list_pistons", 64 * KiB, false},
      {"list_inventory", 64 * KiB, false},
      {"export_calibration", 64 * KiB, false},
      {"identity_calibration", 64 * KiB, false},
      // One record, ids or scalars.
      {"get_vehicle", MiB, false},
      {"save_vehicle", MiB, true},
      {"delete_vehicle", MiB, true},
      {"save_piston", MiB, true},
      {"save_shock", MiB, true},
      {"get_shock", MiB, false},
      {"compute_target", MiB, false},
      {"predict", MiB, false},
      {"shim_options", MiB, false},
      {"suggest", MiB, false},
      {"list_runs", MiB, false},
      {"save_inventory_row", MiB, true},
      // A dyno run with its raw samples, and a backup of the whole library.
      {"import_run_and_correct", 16 * MiB, true},
      {"import_calibration", 16 * MiB, true},
      // A name of none of the twenty: the smallest, and it promises nothing.
      {"nope", 64 * KiB, false},
      {"", 64 * KiB, false},
      {"Import_calibration", 64 * KiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandFacts facts = command_facts(c.command);
    EXPECT_EQ(facts.body_bound, c.bound);
    EXPECT_LE(facts.body_bound, kMaxCommandBodyBytes);
    EXPECT_EQ(facts.writes, c.writes);
  }
}

// The largest records the page sends fit their command's bound with a wide margin: a vehicle
// with every corner's mass, long notes and many added loads, a piston with its calibration, a
// predict's shock and a stack of many shims.
TEST_F(DispatchTest, ThePagesLargestRecordsFitTheirBoundsWithRoomToSpare) {
  // Seeding first gives the piston and predict calls below their built-in records.
  ok("seed_defaults");
  std::string loads;
  // Builds 200 added loads, joined with commas and with no comma before the first.
  for (int i = 0; i < 200; ++i) {
    if (i > 0) loads += ',';
    loads +=
        R"({"name":"load )" + std::to_string(i) + R"(","mass_kg":12.5,"position_fraction":0.75,"lateral_bias":-0.125})";
  }
  std::string vehicle = vehicle_json("5f0c6a52-1f7e-4a4e-9d51-0d1c1a2b3c4d");
  // `"notes":""` is exactly 10 characters, so the empty notes value is replaced by a
  // 20000-character string.
  vehicle.replace(vehicle.find(R"("notes":"")"), 10, R"("notes":")" + std::string(20000, 'n') + "\"");
  // `"added_load":[]` is exactly 15 characters, so the empty load list is swapped for the 200
  // loads built above.
  vehicle.replace(vehicle.find(R"("added_load":[])"), 15, "\"added_load\":[" + loads + "]");
  const std::string corner = R"({"total_kg":612.25,"unsprung_kg":61.5})";
  // Replaces the AxleSplit mass object, from its opening brace through the first "}}" after it,
  // with a PerCorner array of four identical corners.
  const std::string axle_split = vehicle.substr(vehicle.find(R"({"AxleSplit")"));
  vehicle.replace(vehicle.find(R"({"AxleSplit")"), axle_split.find("}}") + 2,
                  "{\"PerCorner\":[" + corner + "," + corner + "," + corner + "," + corner + "]}");
  const std::string save_vehicle = "{\"vehicle\":" + vehicle + "}";
  ok("save_vehicle", save_vehicle);
  // The body must use less than a sixteenth of its bound, and it must also save successfully.
  EXPECT_LT(save_vehicle.size() * 16, command_facts("save_vehicle").body_bound) << save_vehicle.size();

  // Every numeric field is written with long fractions, to push the record's text to its largest
  // likely size.
  const std::string piston =
      R"({"piston":{"id":"fox-2.5-custom-0000000000000001","brand":"Fox","name":"Fox 2.5 custom, re-valved","bore_m":0.0635,)"
      R"("shaft_m":0.0222,"port_count":6,"port_area_total_m2":0.000123456789,"bleed_area_min_m2":0.00000123456789,)"
      R"("bleed_area_max_m2":0.0000123456789,"seat_radius_m":0.0123456789,"calibration_state":"partially_calibrated",)"
      R"("calibration":{"area_scale":1.0123456789012345,"bleed_coeff_scale":0.9876543210987654,)"
      R"("discharge_coeff_scale":1.1234567890123457,"stack_lift_offset_pa":-12345.678901234567},"backing_runs":123456}})";
  ok("save_piston", piston);
  // A single piston has a much wider margin: under 1/256 of its bound.
  EXPECT_LT(piston.size() * 256, command_facts("save_piston").body_bound) << piston.size();

  // 100 shim entries per side, used for both compression and rebound.
  std::string shims;
  for (int i = 0; i < 100; ++i) {
    if (i > 0) shims += ',';
    shims += R"({"od_m":0.05,"id_m":0.0127,"thickness_m":0.000254,"count":3,"role":"face"})";
  }
  const std::string side = "{\"shims\":[" + shims + "]}";
  const std::string predict =
      "{\"shock\":" + shock_json() + R"(,"pistonId":"fox-2.5-hf","stack":{"id":"many-shims","compression":)" + side +
      ",\"rebound\":" + side + R"(,"bleed_area_m2":0.000001,"gas_pressure_pa":1034213.6,"crossover_gap_m":0.0}})";
  // Only the refusal field is checked, so the body may still answer an error. What matters is that
  // the size bound did not turn the call away.
  EXPECT_EQ(call("predict", predict).refusal, CallRefusal::none);
  EXPECT_LT(predict.size() * 16, command_facts("predict").body_bound) << predict.size();
}

// Saves a vehicle and setup so compute_target reaches its body. An absent config and a null one
// must give the same derived target.
TEST_F(DispatchTest, ConfigAbsentNullArrayAndObjectDecodeAlike) {
  ok("save_vehicle", "{\"vehicle\":" + vehicle_json("veh-1") + "}");
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + shock_json() + "}");
  const std::string base = R"({"vehicleId":"veh-1","corner":"FrontLeft")";
  const std::string derived = ok("compute_target", base + "}");
  EXPECT_EQ(ok("compute_target", base + R"(,"config":null})"), derived);
  // The array form lists the config's three fields by position. It must decode to the same answer
  // as the object form, and that answer must differ from the derived one.
  const std::string as_object =
      ok("compute_target", base + R"(,"config":{"zeta_comp":0.25,"zeta_rebound":0.35,"freq_band_hz":[1.0,1.6]}})");
  EXPECT_EQ(ok("compute_target", base + R"(,"config":[0.25,0.35,[1.0,1.6]]})"), as_object);
  EXPECT_NE(as_object, derived);
  // The corner may also come as a one-member object.
  EXPECT_EQ(ok("compute_target", R"({"vehicleId":"veh-1","corner":{"FrontLeft":null}})"), derived);
}

// Builds the shock as an array of its field values in declaration order, taken from the object
// form.
TEST_F(DispatchTest, RecordsDecodeFromTheArrayForm) {
  nlohmann::json shock = nlohmann::json::parse(shock_json());
  nlohmann::json as_array = nlohmann::json::array();
  for (const char* key : {"brand", "series", "shock_type", "bore_m", "shaft_m", "stroke_m", "piston_id", "motion_ratio",
                          "spring", "shocks_per_corner", "bypass_tubes"}) {
    as_array.push_back(shock[key]);
  }
  // No vehicle "v" is saved in this test, yet both saves succeed. Reading the two corners back
  // must give identical text, so positional and keyed decoding agree.
  ok("save_shock", R"({"vehicleId":"v","corner":"RearLeft","shock":)" + as_array.dump() + "}");
  ok("save_shock", R"({"vehicleId":"v","corner":"RearRight","shock":)" + shock_json() + "}");
  EXPECT_EQ(ok("get_shock", R"({"vehicleId":"v","corner":"RearLeft"})"),
            ok("get_shock", R"({"vehicleId":"v","corner":"RearRight"})"));
}

// "vehicle not found" comes from the command body, so reaching it shows the integer and exponent
// forms both decoded as the f64 gasPsi.
TEST_F(DispatchTest, ANumberArgumentTakesIntegersAndFractions) {
  // gasPsi 150 decodes as 150.0: the body runs and gives its own text.
  EXPECT_EQ(error("suggest", R"({"vehicleId":"none","corner":"FrontLeft","gasPsi":150})"), "vehicle not found");
  // 1.5e2 is 150 in exponent notation and is taken like the integer.
  EXPECT_EQ(error("suggest", R"({"vehicleId":"none","corner":"FrontLeft","gasPsi":1.5e2})"), "vehicle not found");
}

}  // namespace
}  // namespace quenra::testing

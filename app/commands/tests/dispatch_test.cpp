// Dispatch by name and the texts of arguments that cannot be decoded.
#include <future>
#include <thread>

#include "command_fixture.h"

namespace quenra::testing {
namespace {

struct ErrorCase {
  std::string command;
  std::string args;
  std::string text;
};

class DispatchTest : public CommandTest {};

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    CommandAnswer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.text);
  }
}

TEST_F(DispatchTest, CommandsWithoutArgumentsIgnoreWhateverIsSent) {
  for (const char* args : {"{}", "[1,2]", "5", "null", "{\"id\":3}", "", "not json"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(ok("list_vehicles", args), "[]");
    EXPECT_EQ(ok("list_inventory", args), "[]");
  }
}

TEST_F(DispatchTest, ArgumentsThatAreNotJsonAreAnErrorOfTheCommand) {
  const std::string text = error("get_vehicle", "{\"id\":");
  EXPECT_EQ(text.rfind("invalid args for command `get_vehicle`: ", 0), 0u) << text;
}

TEST_F(DispatchTest, IdentityCalibrationNeedsNoStateAndEveryOtherCommandDoes) {
  const std::string neutral =
      R"({"area_scale":1.0,"bleed_coeff_scale":1.0,"discharge_coeff_scale":1.0,"stack_lift_offset_pa":0.0})";
  CommandAnswer without_state = invoke_handler(nullptr, "identity_calibration", "not even json");
  EXPECT_TRUE(without_state.ok);
  EXPECT_EQ(without_state.text, neutral);
  EXPECT_EQ(ok("identity_calibration"), neutral);

  CommandAnswer missing = invoke_handler(nullptr, "list_vehicles", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "invalid args `state` for command `list_vehicles`: the database is not open yet");
  // The name is checked before the state.
  EXPECT_EQ(invoke_handler(nullptr, "nope", "{}").text, "Command nope not found");
  // A held lock is never waited for.
  std::lock_guard held(state_->mutex);
  EXPECT_TRUE(call("identity_calibration").ok);
}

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
  EXPECT_EQ(answer.text, ok("identity_calibration"));
}

TEST_F(DispatchTest, EveryOneOfTheTwentyCommandsIsHandled) {
  for (const char* name : {"seed_defaults", "list_vehicles", "get_vehicle", "save_vehicle", "delete_vehicle",
                           "list_pistons", "save_piston", "save_shock", "get_shock", "compute_target", "predict",
                           "shim_options", "suggest", "import_run_and_correct", "list_runs", "list_inventory",
                           "save_inventory_row", "export_calibration", "import_calibration"}) {
    SCOPED_TRACE(name);
    const CommandAnswer answer = invoke_handler(nullptr, name, "{}");
    EXPECT_FALSE(command_is_stateless(name));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text,
              "invalid args `state` for command `" + std::string(name) + "`: the database is not open yet");
  }
  EXPECT_TRUE(invoke_handler(nullptr, "identity_calibration", "{}").ok);
  EXPECT_TRUE(command_is_stateless("identity_calibration"));
  EXPECT_FALSE(command_is_stateless("nope")) << "a name not in the table promises nothing";
}

TEST_F(DispatchTest, ConfigAbsentNullArrayAndObjectDecodeAlike) {
  ok("save_vehicle", "{\"vehicle\":" + vehicle_json("veh-1") + "}");
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + shock_json() + "}");
  const std::string base = R"({"vehicleId":"veh-1","corner":"FrontLeft")";
  const std::string derived = ok("compute_target", base + "}");
  EXPECT_EQ(ok("compute_target", base + R"(,"config":null})"), derived);
  const std::string as_object =
      ok("compute_target", base + R"(,"config":{"zeta_comp":0.25,"zeta_rebound":0.35,"freq_band_hz":[1.0,1.6]}})");
  EXPECT_EQ(ok("compute_target", base + R"(,"config":[0.25,0.35,[1.0,1.6]]})"), as_object);
  EXPECT_NE(as_object, derived);
  // The corner may also come as a one-member object.
  EXPECT_EQ(ok("compute_target", R"({"vehicleId":"veh-1","corner":{"FrontLeft":null}})"), derived);
}

TEST_F(DispatchTest, RecordsDecodeFromTheArrayForm) {
  nlohmann::json shock = nlohmann::json::parse(shock_json());
  nlohmann::json as_array = nlohmann::json::array();
  for (const char* key : {"brand", "series", "shock_type", "bore_m", "shaft_m", "stroke_m", "piston_id", "motion_ratio",
                          "spring", "shocks_per_corner", "bypass_tubes"}) {
    as_array.push_back(shock[key]);
  }
  ok("save_shock", R"({"vehicleId":"v","corner":"RearLeft","shock":)" + as_array.dump() + "}");
  ok("save_shock", R"({"vehicleId":"v","corner":"RearRight","shock":)" + shock_json() + "}");
  EXPECT_EQ(ok("get_shock", R"({"vehicleId":"v","corner":"RearLeft"})"),
            ok("get_shock", R"({"vehicleId":"v","corner":"RearRight"})"));
}

TEST_F(DispatchTest, ANumberArgumentTakesIntegersAndFractions) {
  // gasPsi 150 decodes as 150.0: the body runs and gives its own text.
  EXPECT_EQ(error("suggest", R"({"vehicleId":"none","corner":"FrontLeft","gasPsi":150})"), "vehicle not found");
  EXPECT_EQ(error("suggest", R"({"vehicleId":"none","corner":"FrontLeft","gasPsi":1.5e2})"), "vehicle not found");
}

}  // namespace
}  // namespace quenra::testing

// compute_target, predict, shim_options and suggest over stored records, and the physics
// preconditions answered as errors before any physics runs.
#include "command_fixture.h"

namespace quenra::testing {
namespace {

// Each test starts from the store that store_vehicle_with_shock fills: the tests below rely on
// veh-1 having a FrontLeft shock setup and no RearRight one.
class PhysicsCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    store_vehicle_with_shock();
  }
  // Stores a copy of a built-in piston with a bleed range whose minimum exceeds its maximum.
  void store_reversed_piston(const std::string& id) {
    // The copy is read straight from the stored JSON of the built-in fox-2.5-hf, so it differs
    // only in id and the reversed bleed range; ok expects save_piston to accept it, leaving
    // predict and suggest to catch the range.
    auto piston = nlohmann::json::parse(cell("SELECT json FROM pistons WHERE id = 'fox-2.5-hf'"));
    piston["id"] = id;
    piston["bleed_area_min_m2"] = 0.00001;
    piston["bleed_area_max_m2"] = 0.000001;
    ok("save_piston", nlohmann::json{{"piston", piston}}.dump());
  }
  // The piston id is spliced in as is, so an empty id gives the text "piston  not found" with two
  // spaces.
  std::string predict_args(const std::string& piston_id) {
    return "{\"shock\":" + shock_json() + ",\"pistonId\":\"" + piston_id + "\",\"stack\":" + stack_json() + "}";
  }
  // try_lock succeeds only when no call still holds the state's mutex; unlocking at once leaves it
  // as found, so an error answer can be shown to have released the lock.
  bool lock_is_free() {
    if (!state_->mutex.try_lock()) return false;
    state_->mutex.unlock();
    return true;
  }
};

TEST_F(PhysicsCommandsTest, ComputeTargetAnswersOnTheUseCaseGrid) {
  const auto target = ok_json("compute_target", R"({"vehicleId":"veh-1","corner":"FrontLeft"})");
  const auto& curve = target["target_curve"];
  EXPECT_FALSE(curve["grid"]["points_mps"].empty());
  EXPECT_LE(curve["grid"]["points_mps"].size(), 8u);
  EXPECT_EQ(curve["compression_n"].size(), curve["grid"]["points_mps"].size());
  EXPECT_GT(target["sprung_kg"].get<double>(), 0.0);

  EXPECT_EQ(error("compute_target", R"({"vehicleId":"nobody","corner":"FrontLeft"})"), "vehicle not found");
  // Errors come back as plain text, so these strings are compared exactly.
  EXPECT_EQ(error("compute_target", R"({"vehicleId":"veh-1","corner":"RearRight"})"), "no shock setup for RearRight");
}

TEST_F(PhysicsCommandsTest, AnAngleMotionRatioActsLikeItsDirectValue) {
  std::string angle = shock_json();
  // The replaced text {"Direct":0.7} is 14 characters. The direct value 1.3856406460551016 is 1.2
  // / cos 30°, about 1.2 / 0.8660254, so both corners must give byte-identical targets.
  angle.replace(angle.find(R"({"Direct":0.7})"), 14, R"({"Angle":{"wheel_to_shock_geom":1.2,"mount_angle_deg":30}})");
  std::string direct = shock_json();
  direct.replace(direct.find(R"({"Direct":0.7})"), 14, R"({"Direct":1.3856406460551016})");
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"RearLeft","shock":)" + angle + "}");
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"RearRight","shock":)" + direct + "}");
  EXPECT_EQ(ok("compute_target", R"({"vehicleId":"veh-1","corner":"RearLeft"})"),
            ok("compute_target", R"({"vehicleId":"veh-1","corner":"RearRight"})"));
}

TEST_F(PhysicsCommandsTest, PredictUsesTheDefaultGrid) {
  const auto curve = ok_json("predict", predict_args("fox-2.5-hf"));
  const std::vector<double> grid = curve["grid"]["points_mps"];
  ASSERT_EQ(grid.size(), 8u);
  // 0.0254 and 0.635 are 1 and 25 times 0.0254 m/s; only the ends and the count of 8 are pinned.
  EXPECT_DOUBLE_EQ(grid.front(), 0.0254);
  EXPECT_DOUBLE_EQ(grid.back(), 0.635);
  EXPECT_EQ(curve["compression_n"].size(), 8u);
  EXPECT_EQ(error("predict", predict_args("")), "piston  not found");
  EXPECT_EQ(error("predict", predict_args("gone")), "piston gone not found");
}

TEST_F(PhysicsCommandsTest, ShimOptionsFollowThePistonsBore) {
  const auto options = ok_json("shim_options", R"({"pistonId":"king-3.5"})");
  ASSERT_EQ(options.size(), 30u);
  // 0.0889 m is 3.5 × 0.0254. Only the first option at 0.90 of it and the last at 0.99 are
  // checked, along with the 0.0127 m inner diameter.
  EXPECT_DOUBLE_EQ(options[0]["od_m"].get<double>(), 0.90 * 0.0889);
  EXPECT_DOUBLE_EQ(options[29]["od_m"].get<double>(), 0.99 * 0.0889);
  EXPECT_DOUBLE_EQ(options[0]["id_m"].get<double>(), 0.0127);
  EXPECT_EQ(error("shim_options", R"({"pistonId":"none"})"), "piston none not found");
}

TEST_F(PhysicsCommandsTest, SuggestGivesTheSuggestedStackAtTheGivenGasPressure) {
  const auto suggestion = ok_json("suggest", R"({"vehicleId":"veh-1","corner":"FrontLeft","gasPsi":150})");
  EXPECT_EQ(suggestion["stack"]["id"], "suggested");
  // 150 psi × 6894.757293168 Pa/psi is about 1,034,214 Pa.
  EXPECT_DOUBLE_EQ(suggestion["stack"]["gas_pressure_pa"].get<double>(), 150 * 6894.757293168);
  EXPECT_LE(suggestion["worst_regions"].size(), 4u);
  // Nothing is written.
  EXPECT_EQ(count("stacks"), 0);

  // A shock setup naming a missing piston: suggest fails, compute_target still works.
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"RearLeft","shock":)" + shock_json("missing") + "}");
  // suggest must load the piston the setup names, while compute_target on the same corner does
  // not.
  EXPECT_EQ(error("suggest", R"({"vehicleId":"veh-1","corner":"RearLeft","gasPsi":150})"), "piston missing not found");
  ok("compute_target", R"({"vehicleId":"veh-1","corner":"RearLeft"})");
}

TEST_F(PhysicsCommandsTest, PreconditionsAreAnsweredBeforeAnyPhysicsRuns) {
  store_reversed_piston("reversed");
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"RearLeft","shock":)" + shock_json("reversed") + "}");
  // The reversed bleed range is refused before any physics runs, and suggest gives the same text
  // for a setup naming that piston.
  const std::string predict_text = error("predict", predict_args("reversed"));
  EXPECT_NE(predict_text.find("bleed"), std::string::npos) << predict_text;
  EXPECT_TRUE(lock_is_free());
  const std::string suggest_text = error("suggest", R"({"vehicleId":"veh-1","corner":"RearLeft","gasPsi":150})");
  EXPECT_EQ(suggest_text, predict_text);
  // 1e308 × 6894.76 is more than a double's maximum of about 1.8e308, so the pressure overflows to
  // infinity and is refused.
  EXPECT_EQ(error("suggest", R"({"vehicleId":"veh-1","corner":"FrontLeft","gasPsi":1e308})"),
            "gasPsi does not give a finite gas pressure");
  EXPECT_TRUE(lock_is_free());
  // The next command runs normally.
  ok("suggest", R"({"vehicleId":"veh-1","corner":"FrontLeft","gasPsi":150})");
}

TEST_F(PhysicsCommandsTest, ADatabaseFaultInsideABodyIsAnsweredAndTheConnectionStaysUsable) {
  // Dropping the table makes SQLite itself fail inside the call body, and its message is answered
  // as the error text.
  db().exec("DROP TABLE vehicles");
  EXPECT_EQ(error("save_vehicle", "{\"vehicle\":" + vehicle_json("veh-2") + "}"), "no such table: vehicles");
  EXPECT_TRUE(lock_is_free());
  // rfind with position 0 checks only that the text starts with "no such table".
  EXPECT_EQ(error("list_vehicles").rfind("no such table", 0), 0u);
  // The six built-in pistons still list, so the connection serves other tables after the fault.
  EXPECT_EQ(ok_json("list_pistons").size(), 6u);
}

}  // namespace
}  // namespace quenra::testing

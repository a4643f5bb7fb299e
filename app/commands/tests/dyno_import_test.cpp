// The dyno import: its five rows, the session text, and the faults that leave nothing behind.
#include <set>

#include "command_fixture.h"
#include "quenra/json/codec.h"
#include "quenra/valving/physics/correction.h"

namespace quenra::testing {
namespace {

// Each test starts with the built-ins seeded, vehicle veh-1, and the stock shock setup on
// FrontLeft, so imports reach their piston refit.
class DynoImportTest : public CommandTest {
 protected:
  // The base SetUp must run first: it creates state_, which every call in store_vehicle_with_shock
  // uses.
  void SetUp() override {
    CommandTest::SetUp();
    store_vehicle_with_shock();
  }
  // A piston's run count is stored twice, as a column and inside its JSON. The expectation below
  // requires both to agree, and the column's value is returned.
  std::int64_t backing_runs(const std::string& piston_id) {
    SQLite::Statement q(db(), "SELECT backing_runs, json FROM pistons WHERE id = ?1");
    q.bind(1, piston_id);
    EXPECT_TRUE(q.executeStep());
    const auto stored = nlohmann::json::parse(q.getColumn(1).getString());
    EXPECT_EQ(stored["backing_runs"].get<std::int64_t>(), q.getColumn(0).getInt64());
    return q.getColumn(0).getInt64();
  }
  // Checks the text form of a version-4 UUID. It needs 36 characters, dashes at 8, 13, 18 and 23,
  // a '4' at 14, one of 8, 9, a or b at 19, and only lowercase hex otherwise. For example,
  // "xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx" with hex digits in place of x passes.
  static bool is_uuid_v4(const std::string& id) {
    if (id.size() != 36 || id[8] != '-' || id[13] != '-' || id[18] != '-' || id[23] != '-') return false;
    if (id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos) return false;
    return id.find_first_not_of("0123456789abcdef-") == std::string::npos;
  }
};

// The default run of import_args goes to veh-1 FrontLeft with piston fox-2.5-hf.
TEST_F(DynoImportTest, StoresItsFiveRowsAndAnswersTheCorrection) {
  const auto result = ok_json("import_run_and_correct", import_args(run_json()));
  const auto sent = nlohmann::json::parse(curve_json());

  // The answer: measured as sent, everything on the run's grid, the suggestion at gasPsi.
  EXPECT_EQ(result["measured"], sent);
  for (const char* key : {"target", "predicted_before"}) EXPECT_EQ(result[key]["grid"], sent["grid"]) << key;
  EXPECT_EQ(result["suggestion"]["predicted"]["grid"], sent["grid"]);
  EXPECT_EQ(result["suggestion"]["stack"]["id"], "suggested");
  // 6894.757293168 is pascals per psi. The suggested stack's gas pressure is 150 psi converted, so
  // the default gasPsi of import_args is 150.
  EXPECT_DOUBLE_EQ(result["suggestion"]["stack"]["gas_pressure_pa"].get<double>(), 150 * 6894.757293168);
  const std::string state = result["calibration_state"];
  // The answered state is one of the three known values. The piston's column and JSON must both
  // carry that same value.
  EXPECT_TRUE(state == "theoretical" || state == "partially_calibrated" || state == "calibrated") << state;

  // The five rows.
  EXPECT_EQ(count("stacks"), 1);
  EXPECT_EQ(cell("SELECT id FROM stacks"), "suggested");
  EXPECT_EQ(nlohmann::json::parse(cell("SELECT json FROM stacks")), nlohmann::json::parse(stack_json()));
  EXPECT_EQ(cell("SELECT vehicle_id || ' ' || corner || ' ' || stack_id || ' ' || piston_id FROM dyno_runs "
                 "WHERE id = 'run-1'"),
            "veh-1 FrontLeft suggested fox-2.5-hf");
  EXPECT_EQ(nlohmann::json::parse(cell("SELECT json FROM dyno_runs")), nlohmann::json::parse(run_json()));
  EXPECT_EQ(backing_runs("fox-2.5-hf"), 1);
  EXPECT_EQ(cell("SELECT calibration_state FROM pistons WHERE id = 'fox-2.5-hf'"), state);
  const auto piston = nlohmann::json::parse(cell("SELECT json FROM pistons WHERE id = 'fox-2.5-hf'"));
  EXPECT_EQ(piston["calibration_state"], state);
  EXPECT_EQ(count("corrections"), 1);
  EXPECT_EQ(cell("SELECT run_id FROM corrections"), "run-1");
  EXPECT_EQ(nlohmann::json::parse(cell("SELECT json FROM corrections")), result["advice"]);
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(cell("SELECT vehicle_id || ' ' || corner FROM sessions"), "veh-1 FrontLeft");

  // The session text lists its six keys sorted by name.
  const std::string session = cell("SELECT json FROM sessions");
  // Each key must be found at or after the previous key's position, so the six appear in the
  // listed, alphabetical order. For example, run_id must come after on_target.
  std::size_t at = 0;
  for (const char* key : {"calibration_relative_residual", "calibration_state", "on_target", "run_id", "stack_id",
                          "target_vs_measured_rms_n"}) {
    const std::size_t found = session.find(std::string("\"") + key + "\":");
    ASSERT_NE(found, std::string::npos) << key << " in " << session;
    EXPECT_GE(found, at) << key << " in " << session;
    at = found;
  }
  const auto session_value = nlohmann::json::parse(session);
  EXPECT_EQ(session_value.size(), 6u);
  EXPECT_EQ(session_value["run_id"], "run-1");
  EXPECT_EQ(session_value["stack_id"], "suggested");
  EXPECT_EQ(session_value["calibration_state"], state);
  EXPECT_EQ(session_value["on_target"], result["advice"]["on_target"]);
  // No space anywhere means the session JSON is written compact.
  EXPECT_EQ(session.find(' '), std::string::npos);

  // Two fresh UUIDs; a second import of the same run adds a correction and a session.
  const std::string correction_id = cell("SELECT id FROM corrections");
  const std::string session_id = cell("SELECT id FROM sessions");
  EXPECT_TRUE(is_uuid_v4(correction_id)) << correction_id;
  EXPECT_TRUE(is_uuid_v4(session_id)) << session_id;
  EXPECT_NE(correction_id, session_id);
  // Importing the same run again keeps a single dyno_runs row but adds a second correction and
  // session. The piston's run count goes up to 2.
  ok("import_run_and_correct", import_args(run_json()));
  EXPECT_EQ(count("dyno_runs"), 1);
  EXPECT_EQ(count("corrections"), 2);
  EXPECT_EQ(count("sessions"), 2);
  EXPECT_EQ(backing_runs("fox-2.5-hf"), 2);
  // All four ids, two per table, must differ, so every write gets a fresh UUID.
  std::set<std::string> ids;
  for (const char* table : {"corrections", "sessions"}) {
    SQLite::Statement q(db(), std::string("SELECT id FROM ") + table);
    while (q.executeStep()) ids.insert(q.getColumn(0).getString());
  }
  EXPECT_EQ(ids.size(), 4u);
  // The page sees the refit in the piston list and the run in the history.
  for (const auto& p : ok_json("list_pistons")) {
    if (p["id"] == "fox-2.5-hf") {
      EXPECT_EQ(p["backing_runs"], 2);
    }
  }
  EXPECT_EQ(ok_json("list_runs", R"({"vehicleId":"veh-1"})").size(), 1u);
}

// Decodes a test record, or a stored row, into T. A decode failure is recorded as a non-fatal
// expectation that shows the text.
template <class T>
T decoded(const std::string& text) {
  auto record = json::from_text<T>(text);
  EXPECT_TRUE(record.ok()) << text;
  return std::move(record).value();
}

// Runs the correction directly on the same decoded records, using the stored piston, at 120 psi.
// The command's answer, refitted piston, correction row and session figures must then match it
// exactly.
TEST_F(DynoImportTest, AnswersAndStoresWhatTheCorrectionLoopGivesForTheStoredRecords) {
  const auto correction = correct_from_run(decoded<Vehicle>(vehicle_json("veh-1")), decoded<ShockSetup>(shock_json()),
                                           decoded<Piston>(cell("SELECT json FROM pistons WHERE id = 'fox-2.5-hf'")),
                                           decoded<DynoRun>(run_json()), decoded<StackSetup>(stack_json()),
                                           std::nullopt, 120 * 6894.757293168);
  ASSERT_TRUE(correction.ok()) << correction.error();

  EXPECT_EQ(ok("import_run_and_correct", import_args(run_json(), "120")), json::to_text(correction->answer));
  EXPECT_EQ(cell("SELECT json FROM pistons WHERE id = 'fox-2.5-hf'"), json::to_text(correction->refitted));
  EXPECT_EQ(nlohmann::json::parse(cell("SELECT json FROM corrections")),
            nlohmann::json::parse(json::to_text(correction->answer.advice)));
  const auto session = nlohmann::json::parse(cell("SELECT json FROM sessions"));
  EXPECT_EQ(session["target_vs_measured_rms_n"].get<double>(), correction->target_vs_measured_rms_n);
  EXPECT_EQ(session["calibration_relative_residual"].get<double>(), correction->answer.calibration_relative_residual);
}

// The stack is saved under its own id "mine", while the run names "on-dyno". The dyno run row and
// the session both carry the run's stack id.
TEST_F(DynoImportTest, StoresTheStackUnderItsOwnIdAndTheSessionWithTheRunsStackId) {
  const std::string run = run_json("run-2", "veh-1", "FrontLeft", "king-2.5", curve_json(), "on-dyno");
  ok("import_run_and_correct", import_args(run, "100", stack_json("mine")));
  EXPECT_EQ(cell("SELECT id FROM stacks"), "mine");
  EXPECT_EQ(cell("SELECT stack_id FROM dyno_runs"), "on-dyno");
  EXPECT_EQ(nlohmann::json::parse(cell("SELECT json FROM sessions"))["stack_id"], "on-dyno");
  // The run's piston is refitted, not the shock setup's.
  EXPECT_EQ(backing_runs("king-2.5"), 1);
  EXPECT_EQ(backing_runs("fox-2.5-hf"), 0);
}

// With an empty grid there are no findings, the result counts as on target and the target is
// empty. Every row is still written and the piston is still counted as refitted.
TEST_F(DynoImportTest, AnEmptyGridStillStoresEveryRow) {
  const auto result =
      ok_json("import_run_and_correct",
              import_args(run_json("run-3", "veh-1", "FrontLeft", "fox-2.5-hf", curve_json("[]", "[]", "[]"))));
  EXPECT_TRUE(result["advice"]["findings"].empty());
  EXPECT_EQ(result["advice"]["on_target"], true);
  EXPECT_TRUE(result["target"]["compression_n"].empty());
  for (const char* table : {"stacks", "dyno_runs", "corrections", "sessions"}) EXPECT_EQ(count(table), 1) << table;
  EXPECT_EQ(backing_runs("fox-2.5-hf"), 1);
}

// A copy of the stored piston with its bleed range reversed, min 1e-5 above max 1e-6. It is saved
// so that one fault below can name it.
TEST_F(DynoImportTest, EveryFaultIsAnsweredAndLeavesNothingBehind) {
  auto reversed = nlohmann::json::parse(cell("SELECT json FROM pistons WHERE id = 'fox-2.5-hf'"));
  reversed["id"] = "reversed";
  reversed["bleed_area_min_m2"] = 0.00001;
  reversed["bleed_area_max_m2"] = 0.000001;
  ok("save_piston", nlohmann::json{{"piston", reversed}}.dump());
  // Taken after the reversed piston is saved, so the comparison covers every piston, including
  // that one.
  const std::string pistons_before = cell("SELECT group_concat(json, '|') FROM pistons");

  struct Fault {
    std::string name;
    std::string args;
    std::string text;  // empty: any text
  };
  // Cases are listed in the order the import checks them: the records first, then the curve's
  // lengths, then the piston and pressure.
  const std::vector<Fault> faults = {
      {"missing vehicle", import_args(run_json("r", "nobody")), "vehicle not found"},
      {"missing shock setup", import_args(run_json("r", "veh-1", "RearRight")), "no shock setup for RearRight"},
      {"missing piston", import_args(run_json("r", "veh-1", "FrontLeft", "gone")), "piston gone not found"},
      {"short compression",
       import_args(run_json("r", "veh-1", "FrontLeft", "fox-2.5-hf",
                            curve_json("[0.0254,0.0508,0.127,0.254,0.508]", "[1,2,3,4]", "[1,2,3,4,5]"))),
       "measured curve has 4 compression and 5 rebound values for 5 velocity points"},
      {"short rebound",
       import_args(run_json("r", "veh-1", "FrontLeft", "fox-2.5-hf", curve_json("[0.1]", "[1]", "[]"))),
       "measured curve has 1 compression and 0 rebound values for 1 velocity points"},
      {"reversed bleed range", import_args(run_json("r", "veh-1", "FrontLeft", "reversed")), ""},
      {"gas pressure not finite", import_args(run_json(), "1e308"), "gasPsi does not give a finite gas pressure"},
      // Forces whose zone means overflow: the diagnosis could not be stored and read back.
      {"forces beyond any measurement",
       import_args(run_json("r", "veh-1", "FrontLeft", "fox-2.5-hf",
                            curve_json("[0.01,0.02]", "[1.7e308,1.7e308]", "[1.7e308,1.7e308]"))),
       ""},
  };
  // After every fault the four run tables stay empty and no piston's JSON changes. A failed import
  // leaves no partial write behind.
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    const std::string text = error("import_run_and_correct", fault.args);
    if (fault.text.empty()) {
      EXPECT_FALSE(text.empty());
    } else {
      EXPECT_EQ(text, fault.text);
    }
    for (const char* table : {"stacks", "dyno_runs", "corrections", "sessions"}) EXPECT_EQ(count(table), 0) << table;
    EXPECT_EQ(cell("SELECT group_concat(json, '|') FROM pistons"), pistons_before);
  }
  // The state is free and the next import works.
  ok("import_run_and_correct", import_args(run_json()));
  EXPECT_EQ(count("sessions"), 1);
}

TEST_F(DynoImportTest, ACurveWithASideWithoutForceIsRefusedAndChangesNothing) {
  // One good run first, so the piston holds a fitted calibration the refusal must keep.
  ok("import_run_and_correct", import_args(run_json()));
  // Every column of every row of every table of the file.
  const auto rows = [this] {
    std::vector<std::string> tables;
    SQLite::Statement names(db(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (names.executeStep()) tables.push_back(names.getColumn(0).getString());
    std::string all;
    for (const std::string& table : tables) {
      SQLite::Statement q(db(), "SELECT * FROM \"" + table + "\" ORDER BY rowid");
      all += table + ":";
      while (q.executeStep()) {
        for (int i = 0; i < q.getColumnCount(); ++i) {
          all += ' ';
          all += q.getColumn(i).getString();
        }
        all += "\n";
      }
    }
    return all;
  };
  // The dump is taken after one good import, so a refusal that changed the stored calibration or
  // any row would show up as a difference.
  const std::string before = rows();
  const std::string calibration_before =
      cell("SELECT json_extract(json, '$.calibration') FROM pistons WHERE id = 'fox-2.5-hf'");

  struct Case {
    std::string name;
    std::string curve;
    std::string text;
  };
  // Two velocity points. Some cases send more force values than points, and those extra values are
  // ignored.
  const std::string grid = "[0.0254,0.0508]";
  const std::string no_force = "measured curve has no force at any velocity";
  const std::string no_compression = "measured curve has no compression force at any velocity";
  const std::string no_rebound = "measured curve has no rebound force at any velocity";
  for (const Case& c : {
           Case{"zero both ways", curve_json(grid, "[0,0]", "[0,0]"), no_force},
           Case{"one point", curve_json("[0.1]", "[0.0]", "[0.0]"), no_force},
           Case{"negative zeros", curve_json(grid, "[-0.0,0]", "[0,-0.0]"), no_force},
           // Values past the grid's points belong to no velocity; the refit never sees them.
           Case{"force past the grid only", curve_json(grid, "[0,0,500]", "[0,0,700]"), no_force},
           Case{"negative both ways", curve_json(grid, "[-350,-700]", "[-300,-600]"), no_force},
           // A trace of the compression curve alone sends rebound 0 at every velocity.
           Case{"compression only", curve_json(grid, "[0,350]", "[0,0]"), no_rebound},
           Case{"rebound only", curve_json(grid, "[0,0]", "[300,0]"), no_compression},
           // Rebound written negative, as some dynos write it.
           Case{"rebound negative", curve_json(grid, "[350,700]", "[-300,-600]"), no_rebound},
           Case{"compression negative", curve_json(grid, "[-350,-700]", "[300,600]"), no_compression},
           Case{"rebound force past the grid only", curve_json(grid, "[350,700]", "[0,0,600]"), no_rebound},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        error("import_run_and_correct", import_args(run_json("zero", "veh-1", "FrontLeft", "fox-2.5-hf", c.curve))),
        c.text);
    EXPECT_EQ(rows(), before);
  }
  EXPECT_EQ(cell("SELECT json_extract(json, '$.calibration') FROM pistons WHERE id = 'fox-2.5-hf'"),
            calibration_before);

  // A fault found earlier keeps its own text.
  for (const std::string& curve : {curve_json(grid, "[0,0]", "[0,0]"), curve_json(grid, "[350,700]", "[-300,-600]")}) {
    EXPECT_EQ(
        error("import_run_and_correct", import_args(run_json("zero", "nobody", "FrontLeft", "fox-2.5-hf", curve))),
        "vehicle not found");
  }
  EXPECT_EQ(rows(), before);

  // A side with a positive force at one velocity at least is a measurement, whatever the signs
  // of its other values; so is the smallest force there is.
  for (const Case& c : {Case{"zero at one velocity", curve_json(grid, "[0,350]", "[300,0]"), ""},
                        Case{"mixed signs", curve_json(grid, "[-20,350]", "[300,-10]"), ""},
                        Case{"a tiny force", curve_json(grid, "[0,5e-324]", "[0,5e-324]"), ""}}) {
    SCOPED_TRACE(c.name);
    ok("import_run_and_correct", import_args(run_json(c.name, "veh-1", "FrontLeft", "fox-2.5-hf", c.curve)));
    SQLite::Statement stored(db(), "SELECT COUNT(*) FROM dyno_runs WHERE id = ?1");
    stored.bind(1, c.name);
    ASSERT_TRUE(stored.executeStep());
    EXPECT_EQ(stored.getColumn(0).getInt64(), 1);
  }
  // One session from the first good import plus the three stored here.
  EXPECT_EQ(count("sessions"), 4);
}

// 4097 is refused with the same text whether or not the vehicle exists. 4096 with a missing
// vehicle gets the record error instead. So 4096 is the last size taken, and the size is checked
// before any lookup.
TEST_F(DynoImportTest, AMeasuredCurveOfMoreThan4096PointsIsRefusedBeforeAnyRecordIsRead) {
  const std::string pistons_before = cell("SELECT group_concat(json, '|') FROM pistons");
  struct Case {
    std::size_t points;
    std::string vehicle_id;
    std::string text;
  };
  const std::string too_many = "measured curve has 4097 velocity points; at most 4096 are taken";
  // A vehicle id with no row shows whether the records were read at all.
  for (const Case& c :
       {Case{4097, "veh-1", too_many}, Case{4097, "nobody", too_many}, Case{4096, "nobody", "vehicle not found"}}) {
    SCOPED_TRACE(::testing::Message() << c.points << " points for " << c.vehicle_id);
    EXPECT_EQ(error("import_run_and_correct",
                    import_args(run_json("r", c.vehicle_id, "FrontLeft", "fox-2.5-hf", curve_of_points(c.points)))),
              c.text);
    for (const char* table : {"stacks", "dyno_runs", "corrections", "sessions"}) EXPECT_EQ(count(table), 0) << table;
    EXPECT_EQ(cell("SELECT group_concat(json, '|') FROM pistons"), pistons_before);
  }
}

// Dropping sessions makes the last of the five writes fail with SQLite's own message. The stack,
// run and correction rows, and the piston's run count, must be rolled back.
TEST_F(DynoImportTest, AFailingLastWriteRollsBackTheOtherFour) {
  db().exec("DROP TABLE sessions");
  EXPECT_EQ(error("import_run_and_correct", import_args(run_json())), "no such table: sessions");
  for (const char* table : {"stacks", "dyno_runs", "corrections"}) EXPECT_EQ(count(table), 0) << table;
  EXPECT_EQ(backing_runs("fox-2.5-hf"), 0);
  // The piston list still has its six rows, so the refit was undone rather than lost.
  EXPECT_EQ(ok_json("list_pistons").size(), 6u);
}

}  // namespace
}  // namespace quenra::testing

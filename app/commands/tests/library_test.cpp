// Save, list, get and delete round trips of vehicles, shock setups, pistons, inventory rows,
// runs and the calibration backup, with their orderings and stored columns.
#include <cstdint>
#include <string>
#include <thread>

#include "command_fixture.h"
#include "quenra/commands/page_json.h"
#include "quenra/db/ids.h"

namespace quenra::testing {
namespace {

class LibraryTest : public CommandTest {
 protected:
  // Saves one vehicle built by vehicle_json; `year` is pasted into that JSON as text, so "null"
  // gives a vehicle without a year. The save command must answer the JSON text null.
  void save_vehicle(std::string_view id, std::string_view year = "2024") {
    EXPECT_EQ(ok("save_vehicle", "{\"vehicle\":" + vehicle_json(id, year) + "}"), "null");
  }
  // Until the clock of the time stamps has moved past the last save's, so the next save gets a
  // later one.
  void tick() {
    // Only called right after a save, so the table has a row and MAX gives a number that stoll can
    // read.
    const std::int64_t last = std::stoll(cell("SELECT MAX(updated_at) FROM vehicles"));
    while (now_ms() <= last) std::this_thread::yield();
  }
  // Collects each element's "id" in list order, so an ordering check compares whole vectors; an
  // element without a string id makes the conversion throw.
  std::vector<std::string> ids(const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item["id"]);
    return out;
  }
};

TEST_F(LibraryTest, VehiclesListNewestSaveFirstAndAResaveReplacesTheRow) {
  // An empty table lists as an empty JSON array, not null.
  EXPECT_EQ(ok("list_vehicles"), "[]");
  save_vehicle("veh-1");
  // Without the tick both saves could share one stamp and the newest-first order would be a tie.
  tick();
  save_vehicle("veh-2", "null");
  EXPECT_EQ(ids(ok_json("list_vehicles")), (std::vector<std::string>{"veh-2", "veh-1"}));
  tick();
  // Re-saving veh-1 after a tick moves it to the front, and the count of two shows the row was
  // replaced, not added.
  save_vehicle("veh-1");
  EXPECT_EQ(ids(ok_json("list_vehicles")), (std::vector<std::string>{"veh-1", "veh-2"}));
  EXPECT_EQ(count("vehicles"), 2);

  // The year column holds the integer or NULL, and the JSON the same.
  EXPECT_EQ(cell("SELECT year FROM vehicles WHERE id = 'veh-1'"), "2024");
  // The fixture's cell shows SQL NULL as "<null>".
  EXPECT_EQ(cell("SELECT year FROM vehicles WHERE id = 'veh-2'"), "<null>");
  EXPECT_TRUE(ok_json("get_vehicle", R"({"id":"veh-2"})")["year"].is_null());
  // The stored JSON is the re-encoded record, with the default use case put in.
  const auto stored = nlohmann::json::parse(cell("SELECT json FROM vehicles WHERE id = 'veh-1'"));
  EXPECT_EQ(stored["use_case"]["driving_style"], 0.4);
  // get_vehicle answers the stored JSON text byte for byte.
  EXPECT_EQ(ok("get_vehicle", R"({"id":"veh-1"})"), cell("SELECT json FROM vehicles WHERE id = 'veh-1'"));
}

TEST_F(LibraryTest, DeletingAVehicleLeavesItsShockSetups) {
  save_vehicle("veh-1");
  const std::string shock = shock_json();
  for (const char* corner : {"FrontLeft", "FrontRight"}) {
    EXPECT_EQ(
        ok("save_shock", std::string(R"({"vehicleId":"veh-1","corner":")") + corner + R"(","shock":)" + shock + "}"),
        "null");
  }
  // The ordered subquery makes group_concat's order fixed; ids are "vehicleId:corner".
  EXPECT_EQ(cell("SELECT group_concat(id, ' ') FROM (SELECT id FROM shocks ORDER BY id)"),
            "veh-1:FrontLeft veh-1:FrontRight");
  // Both corners saved the same shock and store one identical text, so the corner is kept only in
  // the id.
  EXPECT_EQ(cell("SELECT COUNT(DISTINCT json) FROM shocks"), "1");
  // A corner never saved answers null, not an error.
  EXPECT_EQ(ok("get_shock", R"({"vehicleId":"veh-1","corner":"RearLeft"})"), "null");

  EXPECT_EQ(ok("delete_vehicle", R"({"id":"veh-1"})"), "null");
  // Deleting an id that was never saved answers null as well.
  EXPECT_EQ(ok("delete_vehicle", R"({"id":"never-saved"})"), "null");
  EXPECT_EQ(ok("get_vehicle", R"({"id":"veh-1"})"), "null");
  // After its vehicle is deleted the shock setup still reads back as stored.
  EXPECT_EQ(ok("get_shock", R"({"vehicleId":"veh-1","corner":"FrontRight"})"),
            cell("SELECT json FROM shocks WHERE id = 'veh-1:FrontRight'"));
  // A shock setup needs no vehicle row.
  ok("save_shock", R"({"vehicleId":"ghost","corner":"RearRight","shock":)" + shock + "}");
  // The save's answer goes unchecked; this read is what shows it stored.
  EXPECT_NE(ok("get_shock", R"({"vehicleId":"ghost","corner":"RearRight"})"), "null");
}

TEST_F(LibraryTest, AnUnreadableStoredRowCountsAsAbsent) {
  save_vehicle("veh-1");
  // Leaves a row whose JSON lacks the vehicle's other fields, so it no longer decodes as a
  // vehicle.
  db().exec("UPDATE vehicles SET json = '{\"id\":\"veh-1\"}'");
  EXPECT_EQ(ok("get_vehicle", R"({"id":"veh-1"})"), "null");
  EXPECT_EQ(ok("list_vehicles"), "[]");
  // The command that needs the vehicle reports it missing rather than failing to decode.
  EXPECT_EQ(error("compute_target", R"({"vehicleId":"veh-1","corner":"FrontLeft"})"), "vehicle not found");
}

TEST_F(LibraryTest, PistonsListByNameInByteOrderAndASaveReplacesById) {
  EXPECT_EQ(ok("list_pistons"), "[]");
  auto piston = nlohmann::json::parse(R"({"id":"p-1","brand":"King","name":"alpha","bore_m":0.0635,)"
                                      R"("shaft_m":0.0222,"port_count":6,"port_area_total_m2":0.0003,)"
                                      R"("bleed_area_min_m2":0.0000005,"bleed_area_max_m2":0.000004,)"
                                      R"("seat_radius_m":0.02,"calibration_state":"theoretical",)"
                                      R"("calibration":{"area_scale":1,"bleed_coeff_scale":1,)"
                                      R"("discharge_coeff_scale":1,"stack_lift_offset_pa":0},"backing_runs":0})");
  ok("save_piston", nlohmann::json{{"piston", piston}}.dump());
  piston["id"] = "p-2";
  piston["name"] = "Zeta";
  ok("save_piston", nlohmann::json{{"piston", piston}}.dump());
  // "Zeta" sorts first because byte order puts uppercase 'Z' (0x5A) before lowercase 'a' (0x61).
  EXPECT_EQ(ids(ok_json("list_pistons")), (std::vector<std::string>{"p-2", "p-1"}));
  // The brand is kept both in its own column and in the stored JSON.
  EXPECT_EQ(cell("SELECT brand FROM pistons WHERE id = 'p-1'"), "King");
  EXPECT_EQ(nlohmann::json::parse(cell("SELECT json FROM pistons WHERE id = 'p-1'"))["brand"], "King");

  piston["name"] = "beta";
  piston["backing_runs"] = 7;
  piston["calibration_state"] = "calibrated";
  // piston still has id "p-2", so this replaces that row; "alpha" < "beta" then puts p-1 first.
  ok("save_piston", nlohmann::json{{"piston", piston}}.dump());
  EXPECT_EQ(count("pistons"), 2);
  EXPECT_EQ(ids(ok_json("list_pistons")), (std::vector<std::string>{"p-1", "p-2"}));
  // The separate columns follow the replaced record, not the first save.
  EXPECT_EQ(cell("SELECT calibration_state || ' ' || backing_runs FROM pistons WHERE id = 'p-2'"), "calibrated 7");
}

TEST_F(LibraryTest, InventoryRowsAreStoredColumnByColumnAndListedBySize) {
  EXPECT_EQ(ok("list_inventory"), "[]");
  ok("save_inventory_row",
     R"({"row":{"id":"b","brand":"x","od_mm":30,"id_mm":12.7,"thickness_mm":0.3,"verified":true}})");
  // A row may also come as an array, in the order id, brand, od_mm, id_mm, thickness_mm, verified.
  ok("save_inventory_row", R"({"row":["a","y",30,12.7,0.2,false]})");
  ok("save_inventory_row",
     R"({"row":{"id":"c","brand":"z","od_mm":20,"id_mm":12.7,"thickness_mm":0.5,"verified":false}})");
  // c (od_mm 20) comes before the two rows with od_mm 30; a comes before b, and those two tie on
  // od_mm and id_mm.
  EXPECT_EQ(ids(ok_json("list_inventory")), (std::vector<std::string>{"c", "a", "b"}));
  // verified true is stored as the integer 1.
  EXPECT_EQ(cell("SELECT verified FROM shim_inventory WHERE id = 'b'"), "1");
  // The row saved as an array reads back as an object with named fields.
  EXPECT_EQ(
      ok_json("list_inventory")[1],
      nlohmann::json::parse(R"({"id":"a","brand":"y","od_mm":30.0,"id_mm":12.7,"thickness_mm":0.2,"verified":false})"));
  // A replaced id moves to its new place; any non-zero verified reads as true.
  ok("save_inventory_row", R"({"row":["c","z",40,12.7,0.5,false]})");
  // Written straight to the table, past the save command, to reach a value no save writes.
  db().exec("UPDATE shim_inventory SET verified = 2 WHERE id = 'a'");
  const auto rows = ok_json("list_inventory");
  // c, now at od_mm 40, moves behind a and b.
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rows[0]["verified"], true);
  // A value of another kind fails the whole list.
  db().exec("UPDATE shim_inventory SET od_mm = 'wide' WHERE id = 'b'");
  // Index 2 counts from zero: id, brand, then od_mm.
  EXPECT_EQ(error("list_inventory"), "invalid column type Text at index 2, name od_mm");
}

TEST_F(LibraryTest, RunsOfAVehicleIdAreListedExactly) {
  EXPECT_EQ(ok("list_runs", R"({"vehicleId":"veh-1"})"), "[]");
  // The values are bound, so the quote in "o'brien" reaches the table unchanged; created_at is set
  // explicitly to fix the order.
  auto insert = [&](const std::string& id, const std::string& vehicle, int created) {
    SQLite::Statement q(db(),
                        "INSERT INTO dyno_runs (id, vehicle_id, corner, stack_id, piston_id, json, created_at) "
                        "VALUES (?1, ?2, 'FrontLeft', 's', 'p', ?3, ?4)");
    q.bind(1, id);
    q.bind(2, vehicle);
    q.bind(3, run_json(id, vehicle));
    q.bind(4, created);
    q.exec();
  };
  insert("r-1", "o'brien", 1);
  insert("r-2", "o'brien", 2);
  insert("r-3", "other", 3);
  // Only the two "o'brien" runs come back, the larger created_at first; "other" is left out.
  EXPECT_EQ(ids(ok_json("list_runs", R"({"vehicleId":"o'brien"})")), (std::vector<std::string>{"r-2", "r-1"}));
}

TEST_F(LibraryTest, CalibrationBackupRoundTrips) {
  // An empty library exports version 1 with an empty piston list.
  EXPECT_EQ(ok("export_calibration"), R"({"version":1,"pistons":[]})");
  // The answer is the count of pistons written; a version other than 1 is accepted here.
  EXPECT_EQ(ok("import_calibration", R"({"backup":{"version":7,"pistons":[]}})"), "0");
  ok("seed_defaults");
  const std::string backup = ok("export_calibration");
  // seed_defaults stores six pistons.
  EXPECT_EQ(nlohmann::json::parse(backup)["pistons"].size(), 6u);
  EXPECT_EQ(ok("import_calibration", "{\"backup\":" + backup + "}"), "6");
  // Importing the six again replaces them by id, so the count stays six.
  EXPECT_EQ(count("pistons"), 6);
  EXPECT_EQ(ok_json("list_pistons").size(), 6u);
  EXPECT_EQ(cell("SELECT brand FROM pistons WHERE id = 'king-3.0'"), "King");
}

// The page saves a backup as JSON.stringify(answer, null, 2) and imports the parsed file as
// {"backup": ...}; both must fit the command body bound.
TEST_F(LibraryTest, TheLargestBackupThatImportsBackIsExportedAndOneByteMoreIsRefused) {
  ok("seed_defaults");
  // The byte length of the file as the page writes it, indented by two.
  const auto file_size = [](const nlohmann::json& backup) { return page_json_length(backup, 2); };
  // Four of the six pistons take long names that bring the file to the bound exactly: each
  // letter of a name is one byte of the file and of the body.
  nlohmann::json pistons = ok_json("list_pistons");
  // The bytes left between the seeded export and the bound.
  const std::uint64_t room = kMaxCommandBodyBytes - file_size(ok_json("export_calibration"));
  for (std::size_t i = 0; i < 4; ++i) {
    // The fourth name also takes the remainder, so the four lengths add up to room exactly; e.g.
    // room 10 gives 2, 2, 2 and 4 letters.
    pistons[i]["name"] = pistons[i]["name"].get<std::string>() + std::string(room / 4 + (i == 3 ? room % 4 : 0), 'n');
    ok("save_piston", nlohmann::json{{"piston", pistons[i]}}.dump());
  }
  const nlohmann::json backup = ok_json("export_calibration");
  ASSERT_EQ(file_size(backup), kMaxCommandBodyBytes);
  // The body as the page sends it, numbers in the script's form.
  const std::string body = page_json_text(nlohmann::json{{"backup", backup}}, 0);
  // The body adds {"backup": and } (11 bytes) but drops the indentation, and this checks it still
  // fits.
  EXPECT_LE(body.size(), kMaxCommandBodyBytes);
  EXPECT_EQ(ok("import_calibration", body), "6");

  // One more letter makes the file one byte over the bound.
  pistons[0]["name"] = pistons[0]["name"].get<std::string>() + "n";
  ok("save_piston", nlohmann::json{{"piston", pistons[0]}}.dump());
  // 16777217 is 16 MiB (16777216) plus one.
  EXPECT_EQ(error("export_calibration"),
            "the calibration backup would be 16777217 bytes; at most 16 MiB can be imported back");
}

TEST_F(LibraryTest, ABackupImportWritesAllPistonsOrNone) {
  ok("seed_defaults");
  const std::string before = cell("SELECT group_concat(json, '|') FROM pistons");
  // The trigger aborts inserting a piston with id 'second'.
  db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON pistons WHEN NEW.id = 'second' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto backup = ok_json("export_calibration");
  // Three copies of the first piston under new ids; "first" would be written before "second"
  // fails.
  for (const char* id : {"first", "second", "third"}) {
    backup["pistons"].push_back(backup["pistons"][0]);
    backup["pistons"].back()["id"] = id;
  }
  const std::string text = error("import_calibration", nlohmann::json{{"backup", backup}}.dump());
  EXPECT_NE(text.find("refused"), std::string::npos) << text;
  // Every stored text matches the one before the import, so "first" did not stay either.
  EXPECT_EQ(cell("SELECT group_concat(json, '|') FROM pistons"), before);
  EXPECT_EQ(count("pistons"), 6);
}

TEST_F(LibraryTest, ABackupElementThatIsNoPistonLeavesTheStoredPistonInPlace) {
  ok("seed_defaults");
  // Concatenating every column catches a change to any stored value.
  const std::string before = cell(
      "SELECT group_concat(id || brand || name || calibration_state || backing_runs || "
      "json, '|') FROM pistons");
  // The message numbers elements from one; fox-2.5-hf is a seeded id, so a decodable element would
  // have replaced that row.
  EXPECT_EQ(error("import_calibration", R"({"backup":{"version":1,"pistons":[{"id":"fox-2.5-hf","name":"x"}]}})"),
            "backup piston 1: missing field `brand`");
  EXPECT_EQ(cell("SELECT group_concat(id || brand || name || calibration_state || backing_runs || json, '|') "
                 "FROM pistons"),
            before);
  EXPECT_EQ(ok_json("list_pistons").size(), 6u);
}

TEST_F(LibraryTest, NumbersBeyondTheFloatRangeAreRefusedBeforeAnythingIsStored) {
  // Such a number could only be stored as null, which no reader takes back.
  std::string vehicle = vehicle_json("veh-inf");
  // Puts 1e999, beyond a double's range, in place of the first "3.2" in the vehicle.
  vehicle.replace(vehicle.find("3.2"), 3, "1e999");
  const std::string text = error("save_vehicle", "{\"vehicle\":" + vehicle + "}");
  // rfind at position 0 is a prefix check; the message may go on after this part.
  EXPECT_EQ(text.rfind("invalid args for command `save_vehicle`: the arguments are not JSON: number out of range", 0),
            0u)
      << text;
  EXPECT_EQ(count("vehicles"), 0);
}

TEST_F(LibraryTest, TwoCommandsInARowSeeEachOthersRows) {
  save_vehicle("veh-1");
  // "Tacoma" is the model vehicle_json writes.
  EXPECT_EQ(ok_json("get_vehicle", R"({"id":"veh-1"})")["model"], "Tacoma");
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + shock_json() + "}");
  // "fox-2.5-hf" is the piston id shock_json writes.
  EXPECT_EQ(ok_json("get_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft"})")["piston_id"], "fox-2.5-hf");
}

}  // namespace
}  // namespace quenra::testing

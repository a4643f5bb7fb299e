#include "quenra/db/backup.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quenra/db/readers.h"
#include "store_fixture.h"

namespace quenra {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using testing::StoreTest;

class Backup : public StoreTest {};
using testing::test_piston;

struct PistonRow {
  std::string id, brand, name, calibration_state;
  std::int64_t backing_runs;
  std::string json;
  bool operator==(const PistonRow&) const = default;
};

std::vector<PistonRow> piston_rows(SQLite::Database& db) {
  std::vector<PistonRow> rows;
  SQLite::Statement st(db, "SELECT id, brand, name, calibration_state, backing_runs, json "
                           "FROM pistons ORDER BY rowid");
  while (st.executeStep()) {
    rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(),
                    st.getColumn(2).getString(), st.getColumn(3).getString(),
                    st.getColumn(4).getInt64(), st.getColumn(5).getString()});
  }
  return rows;
}

// The keys of a JSON object text in the order they are written.
std::vector<std::string> written_keys(const std::string& text) {
  std::vector<std::string> keys;
  nlohmann::json::parser_callback_t cb = [&](int depth, nlohmann::json::parse_event_t event,
                                             nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) keys.push_back(parsed);
    return true;
  };
  const nlohmann::json parsed = nlohmann::json::parse(text, cb);
  (void)parsed;
  return keys;
}

JsonValue as_value(const Piston& p) { return JsonValue::parse(json::to_text(p)); }

const std::vector<std::string> kSortedPistonKeys = {
    "backing_runs", "bleed_area_max_m2", "bleed_area_min_m2", "bore_m", "brand",
    "calibration", "calibration_state", "id", "name", "port_area_total_m2",
    "port_count", "seat_radius_m", "shaft_m"};

TEST_F(Backup, EmptyTableExportsVersionOneAndNoPistons) {
  auto backup = export_pistons(db());
  ASSERT_TRUE(backup.ok()) << backup.error();
  EXPECT_EQ(json::to_text(backup.value()), "{\"version\":1,\"pistons\":[]}");

  auto written = import_pistons(db(), CalibrationBackup{7, {}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 0u);
  EXPECT_TRUE(piston_rows(db()).empty());
}

TEST_F(Backup, BackupRoundTripKeepsThePistonsWithSortedKeysAndMatchingColumns) {
  Piston king = test_piston("king-3.0", "King 3.0", Brand::King);
  king.calibration_state = CalibrationState::calibrated;
  king.backing_runs = 12;
  king.calibration.area_scale = 1.0;  // written "1.0", must come back as "1.0"
  const std::vector<Piston> pistons = {test_piston("fox-2.0", "Fox 2.0"), king,
                                       test_piston("fox-3.0", "Fox 3.0")};
  for (const auto& p : pistons) put_piston(p);

  auto backup = export_pistons(db());
  ASSERT_TRUE(backup.ok()) << backup.error();
  ASSERT_EQ(backup->pistons.size(), 3u);
  const std::string text = json::to_text(backup.value());
  EXPECT_THAT(text, HasSubstr("\"area_scale\":1.0,"));
  EXPECT_THAT(written_keys(json::to_text(backup->pistons[1])),
              ::testing::ElementsAreArray(kSortedPistonKeys));

  db().exec("DELETE FROM pistons");
  auto written = import_pistons(db(), backup.value());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 3u);

  auto listed = list_pistons(db());
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_THAT(listed.value(), UnorderedElementsAreArray(pistons));

  for (const PistonRow& row : piston_rows(db())) {
    SCOPED_TRACE(row.id);
    EXPECT_THAT(written_keys(row.json), ::testing::ElementsAreArray(kSortedPistonKeys));
    auto decoded = json::from_text<Piston>(row.json);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(row.id, decoded->id);
    EXPECT_EQ(row.name, decoded->name);
    EXPECT_EQ(row.brand, brand_name(decoded->brand));
    EXPECT_EQ(row.calibration_state, calibration_state_name(decoded->calibration_state));
    EXPECT_EQ(row.backing_runs, static_cast<std::int64_t>(decoded->backing_runs));
  }

  // A second export of the imported table gives the same backup.
  auto again = export_pistons(db());
  ASSERT_TRUE(again.ok());
  EXPECT_THAT(again->pistons, UnorderedElementsAreArray(backup->pistons));
}

TEST_F(Backup, ExportLeavesOutCellsThatAreNotJsonAndKeepsJsonThatIsNoPiston) {
  put_piston(test_piston("p1", "One"));
  put_piston_json("blob", "Blob", "{}");  // its cell becomes a BLOB below
  put_piston_json("junk", "Junk", "{\"id\":\"x\"");
  put_piston_json("trail", "Trail", "{} x");
  put_piston_json("odd", "Odd", "  [1, \"x\", null, {\"b\": 2, \"a\": 1.0}]\n");
  {
    const std::string text = json::to_text(test_piston("blob", "Blob"));
    SQLite::Statement st(db(), "UPDATE pistons SET json = ?1 WHERE id = 'blob'");
    st.bind(1, text.data(), static_cast<int>(text.size()));
    st.exec();
  }

  ::testing::internal::CaptureStderr();
  auto backup = export_pistons(db());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(backup.ok()) << backup.error();
  ASSERT_EQ(backup->pistons.size(), 2u);
  EXPECT_EQ(backup->pistons[0]["id"], "p1");
  EXPECT_EQ(json::to_text(backup->pistons[1]), "[1,\"x\",null,{\"a\":1.0,\"b\":2}]");
}

TEST_F(Backup, ImportTakesColumnsFromMembersWithFallbacks) {
  const JsonValue elements = JsonValue::parse(R"([
    {"id":"a","brand":"King","name":"A","calibration_state":"calibrated","backing_runs":7},
    {"id":"b","brand":{"Fox":null},"backing_runs":2.5},
    {"id":"c","brand":3,"backing_runs":-1},
    {"id":"d","backing_runs":3.0,"calibration_state":5},
    {"id":"e","backing_runs":18446744073709551615},
    {"id":7,"name":"no id"}
  ])");
  CalibrationBackup backup{0, {}};
  for (const auto& e : elements) backup.pistons.push_back(e);

  auto written = import_pistons(db(), backup);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 6u);

  const auto rows = piston_rows(db());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (PistonRow{"a", "King", "A", "calibrated", 7,
                                "{\"backing_runs\":7,\"brand\":\"King\",\"calibration_state\":"
                                "\"calibrated\",\"id\":\"a\",\"name\":\"A\"}"}));
  EXPECT_EQ(rows[1].brand, "{\"Fox\":null}");
  EXPECT_EQ(rows[1].backing_runs, 0);
  EXPECT_EQ(rows[1].json, "{\"backing_runs\":2.5,\"brand\":{\"Fox\":null},\"id\":\"b\"}");
  EXPECT_EQ(rows[2].brand, "3");
  EXPECT_EQ(rows[2].backing_runs, 0);
  EXPECT_EQ(rows[3].calibration_state, "theoretical");
  EXPECT_EQ(rows[3].backing_runs, 0);
  EXPECT_EQ(rows[3].json, "{\"backing_runs\":3.0,\"calibration_state\":5,\"id\":\"d\"}");
  EXPECT_EQ(rows[4].backing_runs, -1);  // the count's bits in the signed column
  EXPECT_EQ(rows[5], (PistonRow{"", "", "no id", "theoretical", 0, "{\"id\":7,\"name\":\"no id\"}"}));
}

TEST_F(Backup, ImportStoresElementsThatAreNoObjectsUnderTheEmptyIdAndLaterOnesReplace) {
  CalibrationBackup backup{1, {JsonValue(5), JsonValue("text"), JsonValue::parse(
                                  R"({"id":"x","name":"first"})"),
                              JsonValue::parse(R"({"id":"x","name":"second"})")}};
  auto written = import_pistons(db(), backup);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 4u);
  const auto rows = piston_rows(db());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (PistonRow{"", "", "", "theoretical", 0, "\"text\""}));
  EXPECT_EQ(rows[1].name, "second");
}

TEST_F(Backup, ImportThatFailsPartWayLeavesNothingOfTheBackup) {
  put_piston(test_piston("fox-2.0", "Fox 2.0"));
  const auto before = piston_rows(db());
  // Stands in for a write that fails half way (full disk, lock held elsewhere).
  db().exec("CREATE TRIGGER refuse BEFORE INSERT ON pistons WHEN NEW.id = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");

  CalibrationBackup backup{1, {as_value(test_piston("fox-2.0", "Replaced")),
                               as_value(test_piston("new-1", "New 1")),
                               as_value(test_piston("bad", "Bad")),
                               as_value(test_piston("new-2", "New 2"))}};
  auto written = import_pistons(db(), backup);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "backup piston 3: refused by test");
  EXPECT_EQ(piston_rows(db()), before);

  // The connection is usable afterwards, outside any transaction.
  db().exec("DROP TRIGGER refuse");
  auto retried = import_pistons(db(), backup);
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_EQ(retried.value(), 4u);
  EXPECT_EQ(piston_rows(db()).size(), 4u);
}

}  // namespace
}  // namespace quenra

/*
 * Tests the calibration backup, export_pistons and import_pistons, against a store set up by
 * StoreTest. Two helpers read the pistons table straight through SQL and list the top-level keys
 * of a JSON text in written order, so tests can check both the columns and the exact stored bytes.
 * The cases cover an empty table, round trips, cells that are not JSON text, elements stored as
 * given, array-form elements, rejected elements and a failure part way. Each refused import is
 * checked to leave the table unchanged.
 */
#include "quenra/db/backup.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quenra/db/readers.h"
#include "quenra/db/writers.h"
#include "store_fixture.h"

namespace quenra {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::StoreTest;
using ::testing::UnorderedElementsAreArray;

class Backup : public StoreTest {};
using testing::test_piston;

// Holds a plain copy of the six pistons columns with defaulted equality, so whole tables can be
// compared before and after an import.
struct PistonRow {
  std::string id, brand, name, calibration_state;
  std::int64_t backing_runs;
  std::string json;
  bool operator==(const PistonRow&) const = default;
};

std::vector<PistonRow> piston_rows(SQLite::Database& db) {
  std::vector<PistonRow> rows;
  // Ordering by rowid lets tests address rows by position, such as rows[0] for the first piston
  // imported.
  SQLite::Statement st(db,
                       "SELECT id, brand, name, calibration_state, backing_runs, json "
                       "FROM pistons ORDER BY rowid");
  while (st.executeStep()) {
    rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                    st.getColumn(3).getString(), st.getColumn(4).getInt64(), st.getColumn(5).getString()});
  }
  return rows;
}

// The keys of a JSON object text in the order they are written.
std::vector<std::string> written_keys(const std::string& text) {
  std::vector<std::string> keys;
  // Only keys at depth 1, the outer object's own members, are recorded, so nested keys such as
  // those inside calibration are left out. Returning true keeps every parsed value.
  nlohmann::json::parser_callback_t cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) keys.push_back(parsed);
    return true;
  };
  const nlohmann::json parsed = nlohmann::json::parse(text, cb);
  (void)parsed;
  return keys;
}

// Going through the piston's text encoding makes the value hold exactly what json::to_text writes.
JsonValue as_value(const Piston& p) { return JsonValue::parse(json::to_text(p)); }

// Lists thirteen keys in byte order, the order the tests require for a piston's top-level members
// in written text.
const std::vector<std::string> kSortedPistonKeys = {
    "backing_runs", "bleed_area_max_m2",  "bleed_area_min_m2", "bore_m",
    "brand",        "calibration",        "calibration_state", "id",
    "name",         "port_area_total_m2", "port_count",        "seat_radius_m",
    "shaft_m"};

TEST_F(Backup, EmptyTableExportsVersionOneAndNoPistons) {
  auto backup = export_pistons(db());
  ASSERT_TRUE(backup.ok()) << backup.error();
  EXPECT_EQ(json::to_text(backup.value()), "{\"version\":1,\"pistons\":[]}");

  // A backup claiming version 7 with no pistons is still accepted and writes 0 rows.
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
  const std::vector<Piston> pistons = {test_piston("fox-2.0", "Fox 2.0"), king, test_piston("fox-3.0", "Fox 3.0")};
  for (const auto& p : pistons) put_piston(p);

  auto backup = export_pistons(db());
  ASSERT_TRUE(backup.ok()) << backup.error();
  ASSERT_EQ(backup->pistons.size(), 3u);
  const std::string text = json::to_text(backup.value());
  EXPECT_THAT(text, HasSubstr("\"area_scale\":1.0,"));
  EXPECT_THAT(written_keys(json::to_text(backup->pistons[1])), ::testing::ElementsAreArray(kSortedPistonKeys));

  // Emptying the table with plain SQL makes the import the only source of the rows checked below.
  db().exec("DELETE FROM pistons");
  auto written = import_pistons(db(), backup.value());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 3u);

  auto listed = list_pistons(db());
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The match is unordered because list_pistons orders by name, which differs from the order the
  // pistons were put in.
  EXPECT_THAT(listed.value(), UnorderedElementsAreArray(pistons));

  // Every column of each stored row must agree with what that row's own json decodes to, and the
  // json must keep its keys sorted.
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
  // This row is stored as the text "{}" first; the UPDATE below rewrites it as a BLOB holding a
  // valid piston's text, so only its storage class is wrong.
  put_piston_json("blob", "Blob", "{}");  // its cell becomes a BLOB below
  put_piston_json("junk", "Junk", "{\"id\":\"x\"");
  put_piston_json("trail", "Trail", "{} x");
  // This row is valid JSON that is no piston, with spacing and unsorted keys for the export to
  // normalise.
  put_piston_json("odd", "Odd", "  [1, \"x\", null, {\"b\": 2, \"a\": 1.0}]\n");
  {
    const std::string text = json::to_text(test_piston("blob", "Blob"));
    SQLite::Statement st(db(), "UPDATE pistons SET json = ?1 WHERE id = 'blob'");
    // Binding a pointer with a length stores the bytes as a BLOB rather than as TEXT.
    st.bind(1, text.data(), static_cast<int>(text.size()));
    st.exec();
  }

  ::testing::internal::CaptureStderr();
  // The export must leave out the blob, junk and trail rows silently: nothing may reach standard
  // error.
  auto backup = export_pistons(db());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(backup.ok()) << backup.error();
  ASSERT_EQ(backup->pistons.size(), 2u);
  EXPECT_EQ(backup->pistons[0].value["id"], "p1");
  // The odd row survives because it is valid JSON: its spaces are dropped, its inner keys come out
  // sorted, and 1.0 keeps its point.
  EXPECT_EQ(json::to_text(backup->pistons[1]), "[1,\"x\",null,{\"a\":1.0,\"b\":2}]");
}

// A stored piston as a backup element, with `patch` merged into it.
JsonValue patched(const Piston& p, const char* patch) {
  JsonValue value = as_value(p);
  value.merge_patch(JsonValue::parse(patch));
  return value;
}

TEST_F(Backup, ImportStoresEachPistonAsGivenWithColumnsFromItsMembers) {
  const Piston king = test_piston("king-3.0", "King 3.0", Brand::King);
  // The backup has version 0 and three elements. Two share id x, and one carries a member no
  // Piston has plus the largest unsigned 64-bit backing_runs.
  CalibrationBackup backup{0,
                           {patched(king, R"({"note":"kept","backing_runs":18446744073709551615})"),
                            patched(test_piston("x", "first"), "{}"), patched(test_piston("x", "second"), "{}")}};
  auto written = import_pistons(db(), backup);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 3u);  // both elements of id x count

  const auto rows = piston_rows(db());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].brand, "King");
  EXPECT_EQ(rows[0].calibration_state, "partially_calibrated");
  EXPECT_EQ(rows[0].backing_runs, -1);  // the count's bits in the signed column
  // A member no piston has stays in the stored text, which lists the keys in byte order.
  EXPECT_THAT(rows[0].json, HasSubstr("\"name\":\"King 3.0\",\"note\":\"kept\",\"port_area_total_m2\""));
  EXPECT_EQ(rows[0].json, json::to_text(backup.pistons[0]));
  EXPECT_EQ(rows[1].name, "second");  // the later element of one id remains
}

// A piston also reads in array form; its row must carry its id, or it could not be read by id.
TEST_F(Backup, AnElementInArrayFormIsStoredUnderItsOwnId) {
  const Piston king = test_piston("king-3.0", "King 3.0", Brand::King);
  const JsonValue object = as_value(king);
  JsonValue array = JsonValue::array();
  // The array holds the object's values in this fixed order, which is the order the test relies on
  // for the element to decode as king.
  for (const char* key :
       {"id", "brand", "name", "bore_m", "shaft_m", "port_count", "port_area_total_m2", "bleed_area_min_m2",
        "bleed_area_max_m2", "seat_radius_m", "calibration_state", "calibration", "backing_runs"}) {
    array.push_back(object.at(key));
  }
  auto written = import_pistons(db(), CalibrationBackup{1, {array}});
  ASSERT_TRUE(written.ok()) << written.error();

  const auto rows = piston_rows(db());
  ASSERT_EQ(rows.size(), 1u);
  // The stored json is the array text itself, while the columns, including the id, come from its
  // decoded members.
  EXPECT_EQ(rows[0], (PistonRow{"king-3.0", "King", "King 3.0", "partially_calibrated",
                                static_cast<std::int64_t>(king.backing_runs), json::to_text(array)}));
  auto read = load_piston(db(), "king-3.0");
  ASSERT_TRUE(read.ok()) << read.error();
  // Reading the row back by id decodes the array into the same piston, whose text matches king's
  // object form.
  EXPECT_EQ(json::to_text(read.value()), json::to_text(king));
}

TEST_F(Backup, AnElementThatIsNoPistonRefusesTheWholeBackupAndKeepsEveryStoredRow) {
  put_piston(test_piston("fox-2.5-hf", "Fox 2.5 high-flow"));
  put_piston(test_piston("king-2.5", "King 2.5", Brand::King));
  const auto before = piston_rows(db());
  const JsonValue good = as_value(test_piston("new-1", "New 1"));
  // A value built in memory can hold what no JSON text can.
  JsonValue infinite = as_value(test_piston("king-2.5", "Infinite"));
  infinite["calibration"]["area_scale"] = std::numeric_limits<double>::infinity();

  struct Case {
    JsonValue bad;
    std::string text;
  };
  // Each bad value sits between two good elements, so every error names "backup piston 2", since
  // elements are counted from 1.
  const std::vector<Case> cases = {
      {JsonValue::parse(R"({"id":"fox-2.5-hf","name":"x"})"), "backup piston 2: missing field `brand`"},
      {JsonValue(5), "backup piston 2: invalid type: integer `5`, expected struct Piston"},
      {JsonValue("text"), "backup piston 2: invalid type: string \"text\", expected struct Piston"},
      {patched(test_piston("king-2.5", "K"), R"({"backing_runs":2.5})"),
       "backup piston 2: invalid type: floating point `2.5`, expected usize"},
      {patched(test_piston("king-2.5", "K"), R"({"backing_runs":-1})"),
       "backup piston 2: invalid value: integer `-1`, expected usize"},
      {patched(test_piston("king-2.5", "K"), R"({"id":7})"),
       "backup piston 2: invalid type: integer `7`, expected a string"},
      {infinite, "backup piston 2: piston holds a number that is not finite and could not be read back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto written = import_pistons(db(), CalibrationBackup{1, {good, c.bad, good}});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), c.text);
    // A good element comes before the bad one, yet no row changes, so the import is refused as a
    // whole.
    EXPECT_EQ(piston_rows(db()), before);
  }
}

TEST_F(Backup, AnExportedBackupImportsBackUnchanged) {
  Piston refitted = test_piston("fox-3.0", "Fox 3.0");
  refitted.calibration_state = CalibrationState::calibrated;
  refitted.backing_runs = 41;
  refitted.calibration.bleed_coeff_scale = 0.1 + 0.2;  // a number with a long shortest form
  for (const Piston& p :
       {test_piston("fox-2.0", "Fox 2.0"), refitted, test_piston("king-3.5", "King 3.5", Brand::King)}) {
    ASSERT_TRUE(store_piston(db(), p).ok());
  }
  auto first = export_pistons(db());
  ASSERT_TRUE(first.ok()) << first.error();
  // Importing onto the same three pistons replaces each row with the backup's bytes.
  ASSERT_TRUE(import_pistons(db(), first.value()).ok());
  const auto rows = piston_rows(db());

  // What the import stored exports as the same backup and imports to the same bytes.
  auto second = export_pistons(db());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(json::to_text(second.value()), json::to_text(first.value()));
  ASSERT_TRUE(import_pistons(db(), second.value()).ok());
  // A second import of the second export stores byte-identical rows, so one export and import pass
  // is stable.
  EXPECT_EQ(piston_rows(db()), rows);
  auto listed = list_pistons(db());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 3u);
}

TEST_F(Backup, ImportThatFailsPartWayLeavesNothingOfTheBackup) {
  put_piston(test_piston("fox-2.0", "Fox 2.0"));
  const auto before = piston_rows(db());
  // Stands in for a write that fails half way (full disk, lock held elsewhere).
  db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON pistons WHEN NEW.id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");

  // The third element, id bad, is refused by the trigger after two writes, one of which replaces
  // fox-2.0; both writes must be undone.
  CalibrationBackup backup{1,
                           {as_value(test_piston("fox-2.0", "Replaced")), as_value(test_piston("new-1", "New 1")),
                            as_value(test_piston("bad", "Bad")), as_value(test_piston("new-2", "New 2"))}};
  auto written = import_pistons(db(), backup);
  ASSERT_FALSE(written.ok());
  // The error puts the element's position, 3, in front of SQLite's message from the trigger.
  EXPECT_EQ(written.error(), "backup piston 3: refused by test");
  EXPECT_EQ(piston_rows(db()), before);

  // The connection is usable afterwards, outside any transaction.
  db().exec("DROP TRIGGER refuse");
  // Once the trigger is dropped, the retry stores all four pistons, with fox-2.0 replaced, which
  // shows no transaction was left open.
  auto retried = import_pistons(db(), backup);
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_EQ(retried.value(), 4u);
  EXPECT_EQ(piston_rows(db()).size(), 4u);
}

}  // namespace
}  // namespace quenra

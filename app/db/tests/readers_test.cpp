/*
 * Tests the readers for pistons, vehicles, dyno runs and shock setups: the order of listings,
 * reads by id, and how rows whose json cannot be read are handled. A listing skips each such row
 * and writes one "db: skipping malformed row: " line to stderr for it. A read by id treats it as
 * absent and writes nothing: find_ returns an empty optional and load_ returns a "not found"
 * error. CorruptPistonRows builds its own pistons table with an untyped json column, so rows can
 * hold a blob, NULL, an integer or a real. Readers fills the tables through the fixture's
 * put_..._json helpers.
 */
#include "quenra/db/readers.h"

#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace quenra {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::StoreTest;

class Readers : public StoreTest {};
using testing::test_piston;

// Splits on '\n' and adds no empty last element, so "a\nb\n" gives {"a","b"} and "" gives no
// lines, which is what a count of stderr lines needs.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Works for any record type with an id member and keeps the records' order.
template <class T>
std::vector<std::string> ids_of(const std::vector<T>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.id);
  return ids;
}

// Wraps the bytes so that the variant can tell a blob from text, since both hold a std::string.
struct Blob {
  std::string bytes;
};
using Cell = std::variant<std::string, Blob, std::nullptr_t, std::int64_t, double>;

struct CorruptCase {
  const char* label;
  Cell cell;
  const char* reported;  // a part of the line written when the row is listed
};

// Round-trips a valid piston through JsonValue and erases one member, which gives well-formed JSON
// that lacks that field.
std::string piston_text_without(const std::string& key) {
  JsonValue v = JsonValue::parse(json::to_text(test_piston("x", "x")));
  v.erase(key);
  return v.dump();
}

const std::vector<CorruptCase>& corrupt_cases() {
  static const std::vector<CorruptCase> cases = {
      {"not_json", std::string("not json at all"), "expected"},
      {"trailing_text", json::to_text(test_piston("t", "t")) + " x", "trailing characters at line 1 column "},
      {"missing_member", piston_text_without("name"), "missing field `name`"},
      {"empty_text", std::string(""), "EOF while parsing a value"},
      {"wrong_record", std::string("[1,2]"), "invalid"},
      {"blob", Blob{json::to_text(test_piston("b", "b"))}, "BLOB"},
      {"null", nullptr, "NULL"},
      {"integer", std::int64_t{42}, "integer"},
      {"real", 2.5, "real"},
      {"not_utf8", json::to_text(test_piston("u", "u\xff")), "UTF-8"},
  };
  return cases;
}

// A pistons table made by other means, whose json column takes any kind of value and NULL;
// opening the file keeps it as it is.
class CorruptPistonRows : public ::testing::Test {
 protected:
  // The inner scope closes the raw connection before open_database opens the same file, and
  // open_database leaves an existing pistons table as it is, so the untyped json column survives.
  void SetUp() override {
    {
      SQLite::Database raw(dir_.file("quenra.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      raw.exec(
          "CREATE TABLE pistons (id TEXT PRIMARY KEY, brand TEXT, name TEXT, "
          "calibration_state TEXT, backing_runs INTEGER, json)");
    }
    auto opened = open_database(dir_.file("quenra.sqlite"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_.emplace(std::move(opened).value());
  }

  // Only id, name and json are set; the other columns stay NULL, which this table allows because
  // it has no NOT NULL columns.
  void put(const std::string& id, const std::string& name, const Cell& cell) {
    SQLite::Statement st(*db_, "INSERT INTO pistons (id, name, json) VALUES (?1, ?2, ?3)");
    st.bind(1, id);
    st.bind(2, name);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Blob>) {
            // Binding a pointer with a size stores a BLOB, bind(3) with no value stores NULL, and
            // the other alternatives store TEXT, INTEGER or REAL by their C++ type.
            st.bind(3, v.bytes.data(), static_cast<int>(v.bytes.size()));
          } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
            st.bind(3);
          } else {
            st.bind(3, v);
          }
        },
        cell);
    st.exec();
  }

  testing::TempDir dir_;
  std::optional<SQLite::Database> db_;
};

TEST_F(CorruptPistonRows, ListSkipsEachWithOneLineAndKeepsTheOthersInOrder) {
  put("good-z", "Zed", json::to_text(test_piston("good-z", "Zed")));
  // Whitespace after the JSON still counts as a good row, unlike the trailing_text case, where
  // other characters follow.
  put("good-a", "alpha", json::to_text(test_piston("good-a", "alpha")) + " \t\r\n");
  put("good-b", "Beta", json::to_text(test_piston("good-b", "Beta")));
  for (const auto& c : corrupt_cases()) put(std::string("bad-") + c.label, "M", c.cell);

  ::testing::internal::CaptureStderr();
  auto listed = list_pistons(*db_);
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());

  ASSERT_TRUE(listed.ok()) << listed.error();
  // Byte order of the name: upper case before lower case.
  EXPECT_THAT(ids_of(listed.value()), ElementsAre("good-b", "good-z", "good-a"));
  // The good row reads back equal to the piston it was written from.
  EXPECT_EQ(listed.value()[0], test_piston("good-b", "Beta"));

  // One line for each corrupt row and none for the three good rows.
  ASSERT_EQ(lines.size(), corrupt_cases().size());
  std::string all;
  for (const auto& line : lines) {
    EXPECT_THAT(line, StartsWith("db: skipping malformed row: "));
    all += line + "\n";
  }
  // The lines are joined so that each case's text may appear in any of them, without assuming the
  // order of the rows.
  for (const auto& c : corrupt_cases()) EXPECT_THAT(all, HasSubstr(c.reported)) << c.label;
}

TEST_F(CorruptPistonRows, ReadByIdIsAbsentWithoutALine) {
  for (const auto& c : corrupt_cases()) {
    SCOPED_TRACE(c.label);
    const std::string id = std::string("bad-") + c.label;
    // Each case adds a row to the same table, and the ids differ by label, so the rows never
    // clash.
    put(id, "M", c.cell);

    ::testing::internal::CaptureStderr();
    auto found = find_piston(*db_, id);
    auto loaded = load_piston(*db_, id);
    // Reads by id write nothing to stderr, unlike listing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found.value().has_value());
    ASSERT_FALSE(loaded.ok());
    // A corrupt row is reported in the same words as a missing one.
    EXPECT_EQ(loaded.error(), "piston " + id + " not found");
  }
}

TEST_F(Readers, EmptyTablesListNothingAndUnknownIdsAreAbsent) {
  auto vehicles = list_vehicles(db());
  auto pistons = list_pistons(db());
  auto runs = list_runs(db(), "v1");
  ASSERT_TRUE(vehicles.ok() && pistons.ok() && runs.ok());
  EXPECT_TRUE(vehicles->empty());
  EXPECT_TRUE(pistons->empty());
  EXPECT_TRUE(runs->empty());

  auto vehicle = find_vehicle(db(), "nope");
  ASSERT_TRUE(vehicle.ok());
  EXPECT_FALSE(vehicle->has_value());
  EXPECT_EQ(load_vehicle(db(), "nope").error(), "vehicle not found");
  // Even an empty id goes into the message as given, between "piston " and " not found"; the
  // vehicle message names no id, while the shock message names the corner.
  EXPECT_EQ(load_piston(db(), "").error(), "piston  not found");
  EXPECT_EQ(load_shock_setup(db(), "v1", Corner::RearRight).error(), "no shock setup for RearRight");
}

TEST_F(Readers, VehiclesAreListedNewestFirstAndReadById) {
  Vehicle a;
  a.id = "a";
  a.make = "Toyota";
  a.year = 2024;
  Vehicle b;
  b.id = "b";
  b.notes = "line\nbreak \"quoted\"";
  Vehicle c;
  c.id = "c";
  // The second argument sets the listing order: b (300), c (200), a (100), and the broken row at
  // 250 is skipped.
  put_vehicle_json("a", 100, json::to_text(a));
  put_vehicle_json("b", 300, json::to_text(b));
  put_vehicle_json("broken", 250, "{\"id\":\"broken\"}");
  put_vehicle_json("c", 200, json::to_text(c));

  ::testing::internal::CaptureStderr();
  auto listed = list_vehicles(db());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_THAT(ids_of(listed.value()), ElementsAre("b", "c", "a"));
  EXPECT_EQ(listed.value()[0], b);
  // The broken row lacks make, so it is the single skipped line.
  EXPECT_THAT(lines_of(err), ElementsAre(StartsWith("db: skipping malformed row: missing field `make`")));

  auto found = load_vehicle(db(), "a");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value(), a);
  // A malformed vehicle row loads as not found.
  EXPECT_EQ(load_vehicle(db(), "broken").error(), "vehicle not found");
}

TEST_F(Readers, RunsAreListedForTheirVehicleOnlyNewestFirst) {
  auto run = [](std::string id, std::string vehicle_id) {
    DynoRun r;
    r.id = std::move(id);
    r.vehicle_id = std::move(vehicle_id);
    r.temperature_c = 21.5;
    r.curve.grid.points_mps = {0.0254, 0.0508};
    r.curve.compression_n = {100.0, 200.0};
    r.curve.rebound_n = {150.0, 300.0};
    return r;
  };
  // The vehicle id holds quotes and an SQL fragment, yet its rows are matched exactly and the
  // table is still there afterwards.
  const std::string tricky = "o'brien\"; DROP TABLE dyno_runs; --";
  put_run_json("r1", tricky, 10, json::to_text(run("r1", tricky)));
  put_run_json("r2", tricky, 30, json::to_text(run("r2", tricky)));
  put_run_json("r3", "other", 20, json::to_text(run("r3", "other")));
  // A fourth run of the same vehicle with broken JSON accounts for the one stderr line.
  put_run_json("r4", tricky, 20, "{]");

  ::testing::internal::CaptureStderr();
  auto listed = list_runs(db(), tricky);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(listed.ok()) << listed.error();
  // r2 (30) comes before r1 (10); r3 belongs to another vehicle, and r4 is skipped.
  EXPECT_THAT(ids_of(listed.value()), ElementsAre("r2", "r1"));
  EXPECT_EQ(listed.value()[1], run("r1", tricky));
  EXPECT_EQ(lines_of(err).size(), 1u);

  // A prefix of the vehicle id matches nothing, so matching is exact.
  auto none = list_runs(db(), "o'");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(Readers, ShockSetupsAreReadByVehicleAndCorner) {
  ShockSetup s;
  s.series = "2.5 Factory";
  s.piston_id = "king-2.5";
  // The row id has the form "vehicle:Corner", the same form that shock_row_id builds.
  put_shock_json("veh-1:RearLeft", json::to_text(s));
  // The extra closing brace makes the FrontLeft row malformed, so find_shock_setup reports it as
  // absent without writing anything to stderr.
  put_shock_json("veh-1:FrontLeft", json::to_text(s) + "}");

  EXPECT_EQ(shock_row_id("veh-1", Corner::RearLeft), "veh-1:RearLeft");
  auto found = load_shock_setup(db(), "veh-1", Corner::RearLeft);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value(), s);

  ::testing::internal::CaptureStderr();
  auto broken = find_shock_setup(db(), "veh-1", Corner::FrontLeft);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(broken.ok());
  EXPECT_FALSE(broken->has_value());
  EXPECT_EQ(load_shock_setup(db(), "veh-1", Corner::FrontRight).error(), "no shock setup for FrontRight");
  // A corner that another vehicle has is still not found for veh-2.
  EXPECT_EQ(load_shock_setup(db(), "veh-2", Corner::RearLeft).error(), "no shock setup for RearLeft");
}

TEST_F(Readers, DatabaseErrorsArePassedOn) {
  // Once the table is gone, list and load both pass on the SQLite error instead of reporting an
  // empty list or a missing row.
  db().exec("DROP TABLE pistons");
  auto listed = list_pistons(db());
  ASSERT_FALSE(listed.ok());
  EXPECT_THAT(listed.error(), HasSubstr("no such table: pistons"));
  auto found = load_piston(db(), "fox-2.0");
  ASSERT_FALSE(found.ok());
  EXPECT_THAT(found.error(), HasSubstr("no such table: pistons"));
}

}  // namespace
}  // namespace quenra

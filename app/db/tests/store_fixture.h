/*
 * Builds test records with fixed field values and a gtest fixture that opens the store in a fresh
 * temporary directory before each test. The fixture writes rows with raw SQL rather than through
 * the store's writers, so a test can plant any JSON text beside column values the writers would
 * never pair with it. The PrintTo overloads make gtest print a failing record as its JSON text.
 * Every helper goes through db(), which is valid only once open() has run; SetUp does that first.
 */
#pragma once
// A database opened by the store in a fresh temporary directory, and ways to put rows into
// it directly, as another program or an older version might have left them.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "quenra/db/database.h"
#include "quenra/json/codec.h"
#include "quenra/testing/temp_store.h"

namespace quenra {

// Failures show records as their JSON text rather than as bytes.
inline void PrintTo(const Piston& v, std::ostream* os) { *os << json::to_text(v); }
inline void PrintTo(const Vehicle& v, std::ostream* os) { *os << json::to_text(v); }
inline void PrintTo(const ShockSetup& v, std::ostream* os) { *os << json::to_text(v); }
inline void PrintTo(const DynoRun& v, std::ostream* os) { *os << json::to_text(v); }

}  // namespace quenra

namespace quenra::testing {

// Only the id, name and brand vary; every number is finite, so the store's writers accept the
// piston unless a test makes one field NaN or infinite.
inline Piston test_piston(std::string id, std::string name, Brand brand = Brand::Fox) {
  Piston p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.brand = brand;
  p.bore_m = 0.0508;
  p.shaft_m = 0.0159;
  p.port_count = 4;
  p.port_area_total_m2 = 1.2e-4;
  p.bleed_area_min_m2 = 1e-7;
  p.bleed_area_max_m2 = 4e-6;
  p.seat_radius_m = 0.011;
  p.calibration_state = CalibrationState::partially_calibrated;
  p.calibration.area_scale = 1.25;
  p.calibration.stack_lift_offset_pa = -3.5;
  p.backing_runs = 3;
  return p;
}

inline Vehicle test_vehicle(std::string id) {
  Vehicle v;
  v.id = std::move(id);
  v.make = "Toyota";
  v.model = "Tacoma";
  return v;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  // emplace destroys the current connection before opening a new one, so a test may call open()
  // again to reopen the same files in the same directory.
  void open() { db_.emplace(open_store(dir_)); }

  // Dereferences the optional without a check, so it holds only after open() has run.
  SQLite::Database& db() { return *db_; }
  const TempDir& dir() const { return dir_; }

  // Only id, name and json come from the arguments; brand, calibration_state and backing_runs are
  // always the fixed literals, so the stored json may disagree with them. INSERT OR REPLACE
  // overwrites any row it conflicts with on a unique key.
  void put_piston_json(const std::string& id, const std::string& name, const std::string& json) {
    SQLite::Statement st(db(),
                         "INSERT OR REPLACE INTO pistons (id, brand, name, calibration_state, "
                         "backing_runs, json) VALUES (?1, 'Fox', ?2, 'theoretical', 0, ?3)");
    st.bind(1, id);
    st.bind(2, name);
    st.bind(3, json);
    st.exec();
  }
  // The row's brand and calibration-state columns still take the literals above, not this piston's
  // values.
  void put_piston(const Piston& p) { put_piston_json(p.id, p.name, json::to_text(p)); }

  // The binds are not in argument order: ?2 is the json and ?3 is updated_at. make and model are
  // placeholders and year is NULL.
  void put_vehicle_json(const std::string& id, std::int64_t updated_at, const std::string& json) {
    SQLite::Statement st(db(),
                         "INSERT OR REPLACE INTO vehicles (id, make, model, year, json, updated_at) "
                         "VALUES (?1, 'make', 'model', NULL, ?2, ?3)");
    st.bind(1, id);
    st.bind(2, json);
    st.bind(3, updated_at);
    st.exec();
  }

  // corner, stack_id and piston_id are fixed placeholders; only id, vehicle_id, json and
  // created_at carry data.
  void put_run_json(const std::string& id, const std::string& vehicle_id, std::int64_t created_at,
                    const std::string& json) {
    SQLite::Statement st(db(),
                         "INSERT OR REPLACE INTO dyno_runs (id, vehicle_id, corner, stack_id, "
                         "piston_id, json, created_at) VALUES (?1, ?2, 'FrontLeft', 's', 'p', ?3, ?4)");
    st.bind(1, id);
    st.bind(2, vehicle_id);
    st.bind(3, json);
    st.bind(4, created_at);
    st.exec();
  }

  // ?1 is bound once and used three times, so id, vehicle_id and corner all hold row_id; "x" gives
  // a row of "x", "x", "x" plus the json.
  void put_shock_json(const std::string& row_id, const std::string& json) {
    SQLite::Statement st(db(),
                         "INSERT OR REPLACE INTO shocks (id, vehicle_id, corner, json) "
                         "VALUES (?1, ?1, ?1, ?2)");
    st.bind(1, row_id);
    st.bind(2, json);
    st.exec();
  }

 private:
  // Declared before db_, so it is constructed first and destroyed last: the connection closes
  // before its directory is removed.
  TempDir dir_;
  std::optional<SQLite::Database> db_;
};

}  // namespace quenra::testing

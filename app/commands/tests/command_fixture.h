#pragma once
// A real database file in a fresh temporary directory, its DbState, and short ways to call
// the handler and look at the rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "quenra/commands/invoke.h"
#include "quenra/db/database.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/temp_store.h"

namespace quenra::testing {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { state_.reset(new DbState{{}, open_store(dir_)}); }
  // The built-ins seeded, and vehicle veh-1 with the stock shock setup on its FrontLeft corner.
  void store_vehicle_with_shock();

  CommandAnswer call(std::string_view command, std::string_view args = "{}") {
    return invoke_handler(state_.get(), command, args);
  }
  // The answer's text of a call that must succeed.
  std::string ok(std::string_view command, std::string_view args = "{}") {
    CommandAnswer answer = call(command, args);
    EXPECT_TRUE(answer.ok) << command << ": " << answer.text;
    return answer.text;
  }
  nlohmann::json ok_json(std::string_view command, std::string_view args = "{}") {
    return nlohmann::json::parse(ok(command, args));
  }
  // The error text of a call that must fail.
  std::string error(std::string_view command, std::string_view args = "{}") {
    CommandAnswer answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command << " answered " << answer.text;
    return answer.text;
  }

  SQLite::Database& db() { return state_->db; }
  std::int64_t count(const std::string& table) { return testing::row_count(db(), table); }
  std::string cell(const std::string& sql) {
    SQLite::Statement q(db(), sql);
    if (!q.executeStep()) return "<no row>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }

  TempDir dir_;  // declared first: removed after the database in it has closed
  std::unique_ptr<DbState> state_;
};

inline void CommandTest::store_vehicle_with_shock() {
  ok("seed_defaults");
  ok("save_vehicle", "{\"vehicle\":" + vehicle_json("veh-1") + "}");
  ok("save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + shock_json() + "}");
}

}  // namespace quenra::testing

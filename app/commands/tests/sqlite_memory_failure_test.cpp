// Calls whose SQLite runs out of memory: each is refused as out of memory, never answered with
// SQLite's text. One whose ROLLBACK failed too leaves the connection inside its transaction; the
// store rolls that back before its next routine runs, so no write is ever answered as nested in
// another call's transaction, and no read sees another call's writes.
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <set>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "quenra/db/call_transaction.h"
#include "quenra/db/writers.h"
#include "quenra/json/codec.h"
#include "sqlite_heap.h"

namespace quenra::testing {
namespace {

constexpr std::string_view kOutOfMemory = "command refused: the server is out of memory";

struct Call {
  std::string command;
  std::string args;
};

class SqliteMemoryFailureTest : public CommandTest {
 protected:
  bool in_transaction() { return sqlite3_get_autocommit(db().getHandle()) == 0; }

  static std::string save_args(std::string_view id, int year = 2024) {
    return "{\"vehicle\":" + vehicle_json(id, std::to_string(year)) + "}";
  }
  static std::string id_args(std::string_view id) { return "{\"id\":\"" + std::string(id) + "\"}"; }

  // With memory back, a save is stored and read back, and leaves no transaction open.
  void expect_a_save_served(int year) {
    const CommandAnswer saved = call("save_vehicle", save_args("veh-next", year));
    EXPECT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.text, "null");
    EXPECT_FALSE(in_transaction());
    EXPECT_EQ(ok_json("get_vehicle", id_args("veh-next"))["year"], year);
  }

  // The answer of a try: the one the call gives with memory, or the out-of-memory refusal.
  static void expect_answered_or_refused(const CommandAnswer& answer, const CommandAnswer& with_memory) {
    if (answer.ok) {
      EXPECT_EQ(answer.text, with_memory.text);
    } else {
      EXPECT_EQ(answer.refusal, CallRefusal::out_of_memory) << answer.text;
      EXPECT_EQ(answer.text, kOutOfMemory);
    }
  }
};

TEST_F(SqliteMemoryFailureTest, ASaveAfterARollbackThatFailedIsStoredAndReadBack) {
  const std::size_t total = sqlite_allocations_of([&] { ok("save_vehicle", save_args("veh-0")); });
  ASSERT_GT(total, 0U);
  std::size_t left_open = 0;
  // SQLite's memory runs out at each of the save's allocations in turn, for the rest of the call.
  for (std::size_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("SQLite's allocation " + std::to_string(nth) + " of " + std::to_string(total));
    const std::string id = "veh-" + std::to_string(nth);
    CommandAnswer answer{false, ""};
    sqlite_failing_from(nth, [&] { answer = call("save_vehicle", save_args(id)); });
    expect_answered_or_refused(answer, {true, "null"});
    if (in_transaction()) ++left_open;  // the save's ROLLBACK failed as well
    expect_a_save_served(static_cast<int>(1000 + nth));
    // The vehicle of the try is stored when the call was answered, and not at all when it was
    // refused: what was left open is gone, not committed.
    EXPECT_EQ(ok("get_vehicle", id_args(id)) != "null", answer.ok);
  }
  EXPECT_GT(left_open, 0U) << "no try failed the ROLLBACK: the fault was never met";
  EXPECT_EQ(cell("PRAGMA integrity_check"), "ok");
}

TEST_F(SqliteMemoryFailureTest, ALeftoverTransactionThatCannotBeRolledBackRefusesTheCallUntilMemoryIsBack) {
  ok("save_vehicle", save_args("veh-1"));
  // A transaction left open, as by a ROLLBACK that failed, with a write of its call in it.
  db().exec("BEGIN IMMEDIATE");
  db().exec("DELETE FROM vehicles");
  for (const Call& c : std::vector<Call>{{"save_vehicle", save_args("veh-2")}, {"list_vehicles", "{}"}}) {
    SCOPED_TRACE(c.command);
    CommandAnswer answer{true, ""};
    // Only the leftover's ROLLBACK finds no memory: the call's own statements find it, so the
    // refusal is the leftover's, and a call that ran inside the leftover would be answered.
    sqlite_failing_rollbacks(db().getHandle(), [&] { answer = call(c.command, c.args); });
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.refusal, CallRefusal::out_of_memory) << answer.text;
    EXPECT_EQ(answer.text, kOutOfMemory);
    EXPECT_TRUE(in_transaction());
  }
  // With memory back the call is served, and the leftover's delete is gone with it.
  EXPECT_EQ(ok("save_vehicle", save_args("veh-2")), "null");
  EXPECT_FALSE(in_transaction());
  // Both saves may fall in one millisecond of updated_at: the list's order is not what is shown.
  std::set<std::string> ids;
  for (const nlohmann::json& vehicle : ok_json("list_vehicles")) ids.insert(vehicle["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{"veh-1", "veh-2"}));
}

TEST_F(SqliteMemoryFailureTest, EveryStatementOutOfMemoryIsARefusalAndTheNextCallIsServed) {
  ok("seed_defaults");
  ok("save_vehicle", save_args("veh-1"));
  const std::string backup = "{\"backup\":" + ok("export_calibration") + "}";
  // A reader of lists, of one record and of the backup, and writers of each kind: a row, a
  // delete, the seeding's count, the backup's own loop.
  const std::vector<Call> calls{
      {"list_pistons", "{}"},
      {"get_vehicle", id_args("veh-1")},
      {"export_calibration", "{}"},
      {"save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + shock_json() + "}"},
      {"delete_vehicle", id_args("never-saved")},
      {"seed_defaults", "{}"},
      {"import_calibration", backup},
  };
  int year = 2000;
  for (const Call& c : calls) {
    SCOPED_TRACE(c.command);
    CommandAnswer with_memory{false, ""};
    const std::size_t total = sqlite_allocations_of([&] { with_memory = call(c.command, c.args); });
    ASSERT_TRUE(with_memory.ok) << with_memory.text;
    for (std::size_t nth = 1; nth <= total; ++nth) {
      SCOPED_TRACE("SQLite's allocation " + std::to_string(nth) + " of " + std::to_string(total));
      CommandAnswer answer{false, ""};
      sqlite_failing_from(nth, [&] { answer = call(c.command, c.args); });
      expect_answered_or_refused(answer, with_memory);
      expect_a_save_served(++year);
    }
  }
  EXPECT_EQ(cell("PRAGMA integrity_check"), "ok");
}

// A writing call whose SQLite runs out of memory anywhere, its COMMIT included, is refused with
// none of its writes committed, read on a connection of its own; one that is answered has all of
// them committed. Each try writes under ids of its own.
TEST_F(SqliteMemoryFailureTest, ARefusedWriteLeftNothingCommitted) {
  store_vehicle_with_shock();
  struct Writing {
    const char* command;
    std::string (*args)(const std::string& id);
    const char* committed;  // the rows stored under ?1
    int all;
  };
  const Writing writings[] = {
      {"save_vehicle", [](const std::string& id) { return save_args(id); },
       "SELECT COUNT(*) FROM vehicles WHERE id = ?1", 1},
      {"import_run_and_correct",
       [](const std::string& id) {
         return import_args(run_json(id, "veh-1", "FrontLeft", "fox-2.5-hf", curve_json(), id), "150", stack_json(id));
       },
       "SELECT (SELECT COUNT(*) FROM dyno_runs WHERE id = ?1) + (SELECT COUNT(*) FROM stacks WHERE id = ?1) +"
       " (SELECT COUNT(*) FROM corrections WHERE run_id = ?1)",
       3},
  };
  SQLite::Database reader(dir_.file("quenra.sqlite").string(), SQLite::OPEN_READONLY);
  const auto committed = [&](const Writing& w, const std::string& id) {
    SQLite::Statement count(reader, w.committed);
    count.bind(1, id);
    count.executeStep();
    return count.getColumn(0).getInt();
  };
  for (const Writing& w : writings) {
    SCOPED_TRACE(w.command);
    CommandAnswer with_memory{false, ""};
    const std::size_t total = sqlite_allocations_of([&] { with_memory = call(w.command, w.args("clean")); });
    ASSERT_TRUE(with_memory.ok) << with_memory.text;
    ASSERT_EQ(committed(w, "clean"), w.all);
    std::size_t refused = 0;
    for (std::size_t nth = 1; nth <= total; ++nth) {
      SCOPED_TRACE("SQLite's allocation " + std::to_string(nth) + " of " + std::to_string(total));
      const std::string id = "try-" + std::to_string(nth);
      CommandAnswer answer{false, ""};
      sqlite_failing_from(nth, [&] { answer = call(w.command, w.args(id)); });
      if (!answer.ok) ++refused;
      EXPECT_EQ(committed(w, id), answer.ok ? w.all : 0) << answer.text;
      // The next call rolls back what the refused one could not, and is served.
      const CommandAnswer next = call("get_vehicle", id_args("veh-1"));
      ASSERT_TRUE(next.ok) << next.text;
      EXPECT_EQ(committed(w, id), answer.ok ? w.all : 0);
    }
    EXPECT_GT(refused, 0U);
  }
}

// A writer that fails inside a call undoes its own writes with its savepoint's ROLLBACK TO.
// When that finds no memory, what the writer left is no longer known: the call commits nothing.
TEST_F(SqliteMemoryFailureTest, AWriterWhoseFailureCannotBeUndoneLeavesTheCallNothingToCommit) {
  const auto vehicle = [](const std::string& id) {
    auto read = json::from_text<Vehicle>(vehicle_json(id));
    EXPECT_TRUE(read.ok());
    return *read;
  };
  // A trigger stands in for a write that fails (a full disk, say).
  db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON vehicles WHEN NEW.id = 'veh-c' BEGIN SELECT RAISE(ABORT, 'no'); END");
  bool refused = false;
  {
    CallTransaction writes(db());
    ASSERT_TRUE(store_vehicle(db(), vehicle("veh-a")).ok());
    sqlite_failing_rollbacks(db().getHandle(), [&] { EXPECT_FALSE(store_vehicle(db(), vehicle("veh-c")).ok()); });
    try {
      (void)writes.commit();
    } catch (const std::bad_alloc&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused) << "the call committed after a writer's ROLLBACK TO failed";
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(count("vehicles"), 0);
}

}  // namespace
}  // namespace quenra::testing

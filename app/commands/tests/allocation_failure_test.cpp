// A call whose memory runs out, at any one of its allocations from the parse to the answer: it
// is refused as out of memory, its lock is free, and the process goes on. Its answer is never a
// lie: either the exact success, with all of it stored, or the refusal, with nothing stored.
//
// Two ways memory runs out: from one block on, every block fails (no room left even for what
// the call frees as it unwinds, nor for the refusal's text); or one block alone fails and
// memory is back at once (the refusal then carries its text).
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Backup.h>

#include "command_fixture.h"
#include "quenra/testing/counting_heap.h"

namespace quenra::testing {
namespace {

constexpr std::string_view kOutOfMemory = "command refused: the server is out of memory";

enum class Fault { from_then_on, one_block };

// Every row of every table, read back as text. The full form holds every column; the stable one
// leaves out what a call makes anew each time it runs (time stamps, random ids), so two runs of
// one call from one store give the same.
struct TableRead {
  const char* table;
  const char* full;
  const char* stable;
};
constexpr std::array<TableRead, 8> kTables{{
    {"vehicles", "SELECT quote(id)||quote(make)||quote(model)||quote(year)||quote(json)||quote(updated_at)",
     "SELECT quote(id)||quote(make)||quote(model)||quote(year)||quote(json)"},
    {"shocks", "SELECT quote(id)||quote(vehicle_id)||quote(corner)||quote(json)",
     "SELECT quote(id)||quote(vehicle_id)||quote(corner)||quote(json)"},
    {"pistons",
     "SELECT quote(id)||quote(brand)||quote(name)||quote(calibration_state)||quote(backing_runs)||quote(json)",
     "SELECT quote(id)||quote(brand)||quote(name)||quote(calibration_state)||quote(backing_runs)||quote(json)"},
    {"stacks", "SELECT quote(id)||quote(json)||quote(created_at)", "SELECT quote(id)||quote(json)"},
    {"dyno_runs",
     "SELECT quote(id)||quote(vehicle_id)||quote(corner)||quote(stack_id)||quote(piston_id)||quote(json)||"
     "quote(created_at)",
     "SELECT quote(id)||quote(vehicle_id)||quote(corner)||quote(stack_id)||quote(piston_id)||quote(json)"},
    {"corrections", "SELECT quote(id)||quote(run_id)||quote(json)||quote(created_at)",
     "SELECT quote(run_id)||quote(json)"},
    {"sessions", "SELECT quote(id)||quote(vehicle_id)||quote(corner)||quote(json)||quote(created_at)",
     "SELECT quote(vehicle_id)||quote(corner)||quote(json)"},
    {"shim_inventory",
     "SELECT quote(id)||quote(brand)||quote(od_mm)||quote(id_mm)||quote(thickness_mm)||quote(verified)",
     "SELECT quote(brand)||quote(od_mm)||quote(id_mm)||quote(thickness_mm)||quote(verified)"},
}};

class AllocationFailureTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    mark_thread_for_faults();  // the one-block faults are planned on this thread
  }

  // What the store holds, table by table, each table's rows sorted.
  std::vector<std::vector<std::string>> store(bool full) {
    std::vector<std::vector<std::string>> tables;
    for (const TableRead& read : kTables) {
      SQLite::Statement rows(db(), std::string(full ? read.full : read.stable) + " FROM " + read.table);
      std::vector<std::string> texts;
      while (rows.executeStep()) texts.push_back(rows.getColumn(0).getString());
      std::sort(texts.begin(), texts.end());
      tables.push_back(std::move(texts));
    }
    return tables;
  }

  // The store as it is now, kept whole, and put back before each try: every try starts from it.
  void keep_store() {
    kept_.emplace(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Backup(*kept_, db()).executeStep(-1);
  }
  void restore_store() { SQLite::Backup(db(), *kept_).executeStep(-1); }

  // Fails the call at each of its allocations in turn (at most ~`tries` of them, spread
  // evenly, the first ones all), each try from the same store. With `shards` above one, only
  // every `shards`-th of those, from the `shard`-th on: the shards of one call together try
  // what one run would.
  void fail_at_each_allocation(std::string_view command, const std::string& args, Fault fault = Fault::from_then_on,
                               std::size_t tries = 4000, std::size_t shard = 0, std::size_t shards = 1) {
    SCOPED_TRACE(std::string(command) + (fault == Fault::one_block ? ", one block failing" : ""));
    keep_store();
    const auto kept = store(true);
    CommandAnswer succeeded{false, ""};
    const std::size_t total = allocations_of([&] { succeeded = call(command, args); });
    const auto stored = store(false);
    ASSERT_GT(total, 0U);
    const std::size_t stride = total > tries ? total / (tries / 2) : 1;
    std::size_t refused = 0;
    for (std::size_t nth = 1, index = 0; nth <= total; nth += nth <= tries / 2 ? 1 : stride) {
      if (index++ % shards != shard) continue;
      SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(total));
      restore_store();
      CommandAnswer answer{false, ""};
      if (fault == Fault::from_then_on) {
        failing_from(nth, [&] { answer = call(command, args); });
      } else {
        fail_marked(nth, 1);
        answer = call(command, args);
        lift_marked_faults();
      }
      ASSERT_TRUE(state_->mutex.try_lock()) << "the lock is held after the call";
      state_->mutex.unlock();
      if (answer.ok) {
        // The success as ever, and all of it stored.
        EXPECT_EQ(answer.text, succeeded.text);
        EXPECT_EQ(store(false), stored);
        continue;
      }
      ++refused;
      ASSERT_EQ(answer.refusal, CallRefusal::out_of_memory) << answer.text;
      // With no memory left its text could not be made (the back end sends its kind's); with
      // memory back, the refusal carries it.
      if (fault == Fault::from_then_on) {
        EXPECT_EQ(answer.text, "");
      } else {
        EXPECT_EQ(answer.text, kOutOfMemory);
      }
      // Nothing of a refused call stayed.
      ASSERT_EQ(store(true), kept);
    }
    EXPECT_GT(refused, 0U);
    EXPECT_EQ(cell("PRAGMA integrity_check"), "ok");
    // The connection serves the next call as ever.
    restore_store();
    const CommandAnswer next = call(command, args);
    EXPECT_EQ(next.ok, succeeded.ok);
    EXPECT_EQ(next.text, succeeded.text);
    EXPECT_EQ(store(false), stored);
  }

  std::optional<SQLite::Database> kept_;
};

class WritingCommandTest;

// A command that writes, as the page calls it, from the store that `prepare` leaves. A call whose
// tries run long (a dyno import refits the calibration) has its allocations tried in `shards`,
// which run side by side.
struct WritingCall {
  const char* command;
  std::function<std::string(WritingCommandTest&)> prepare;  // answers the call's arguments
  std::size_t shards = 1;
};

// One test: a call, how its memory runs out, and which of the call's shards is tried.
struct WritingTry {
  WritingCall call;
  Fault fault;
  std::size_t shard;
};

class WritingCommandTest : public AllocationFailureTest, public ::testing::WithParamInterface<WritingTry> {
 public:
  std::string answered(std::string_view command, std::string_view args = "{}") { return ok(command, args); }
};

const WritingCall kWritingCalls[] = {
    {"save_vehicle", [](WritingCommandTest&) { return "{\"vehicle\":" + vehicle_json("veh-new") + "}"; }},
    {"delete_vehicle",
     [](WritingCommandTest& test) {
       test.answered("save_vehicle", "{\"vehicle\":" + vehicle_json("veh-gone") + "}");
       return std::string(R"({"id":"veh-gone"})");
     }},
    {"save_shock",
     [](WritingCommandTest&) {
       return R"({"vehicleId":"veh-new","corner":"RearRight","shock":)" + shock_json() + "}";
     }},
    {"save_piston",
     [](WritingCommandTest& test) {
       test.answered("seed_defaults");
       nlohmann::json piston = nlohmann::json::parse(test.answered("list_pistons"))[0];
       piston["id"] = "piston-new";
       return "{\"piston\":" + piston.dump() + "}";
     }},
    {"save_inventory_row",
     [](WritingCommandTest&) {
       return std::string(
           R"({"row":{"id":"row-new","brand":"generic","od_mm":50,"id_mm":12.7,"thickness_mm":0.2,"verified":true}})");
     }},
    // Both tables empty: the pistons and the inventory are seeded by one call.
    {"seed_defaults", [](WritingCommandTest&) { return std::string("{}"); }},
    {"import_run_and_correct",
     [](WritingCommandTest& test) {
       test.answered("seed_defaults");
       test.answered("save_vehicle", "{\"vehicle\":" + vehicle_json("veh-1") + "}");
       test.answered("save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + shock_json() + "}");
       return import_args(run_json("run-new"), "150", stack_json("stack-new"));
     },
     4},
    // The seeded pistons as export_calibration gives them, and a changed copy of each under a new
    // id: the import replaces the first and adds the second.
    {"import_calibration",
     [](WritingCommandTest& test) {
       test.answered("seed_defaults");
       nlohmann::json backup = nlohmann::json::parse(test.answered("export_calibration"));
       auto& pistons = backup["pistons"];
       for (std::size_t i = 0, seeded = pistons.size(); i < seeded; ++i) {
         nlohmann::json copy = pistons[i];
         copy["id"] = "copy-" + copy["id"].get<std::string>();
         copy["backing_runs"] = 3;
         pistons.push_back(std::move(copy));
       }
       return "{\"backup\":" + backup.dump() + "}";
     }},
};

// Every call with each fault, once per shard.
std::vector<WritingTry> writing_tries() {
  std::vector<WritingTry> tries;
  for (const WritingCall& call : kWritingCalls) {
    for (const Fault fault : {Fault::from_then_on, Fault::one_block}) {
      for (std::size_t shard = 0; shard < call.shards; ++shard) tries.push_back({call, fault, shard});
    }
  }
  return tries;
}

TEST_P(WritingCommandTest, AnsweredExactlyWithAllStoredOrRefusedWithNothingStored) {
  const auto& [writing, fault, shard] = GetParam();
  fail_at_each_allocation(writing.command, writing.prepare(*this), fault, 4000, shard, writing.shards);
}

INSTANTIATE_TEST_SUITE_P(Commands, WritingCommandTest, ::testing::ValuesIn(writing_tries()), [](const auto& info) {
  const WritingTry& test = info.param;
  return std::string(test.call.command) + (test.fault == Fault::one_block ? "_OneBlock" : "_FromThenOn") +
         (test.call.shards > 1 ? "_Shard" + std::to_string(test.shard) : "");
});

TEST_F(AllocationFailureTest, ABackupImported) {
  ok("seed_defaults");
  nlohmann::json backup = ok_json("export_calibration");
  auto& pistons = backup["pistons"];
  ASSERT_GE(pistons.size(), 3U);
  for (std::size_t i = 0, seeded = pistons.size(); i < seeded; ++i) {
    nlohmann::json copy = pistons[i];
    copy["id"] = "copy-" + copy["id"].get<std::string>();
    pistons.push_back(std::move(copy));
  }
  fail_at_each_allocation("import_calibration", "{\"backup\":" + backup.dump() + "}");
  // The pistons stored are the backup's, whole: exported again, they are the same values.
  const auto texts = [](const nlohmann::json& values) {
    std::vector<std::string> each;
    for (const auto& value : values) each.push_back(value.dump());
    std::sort(each.begin(), each.end());
    return each;
  };
  EXPECT_EQ(texts(ok_json("export_calibration")["pistons"]), texts(pistons));
}

// A dyno import refits the calibration, so each try runs long: its allocations are tried in four
// shards, which run side by side.
class DynoImportAllocationFailureTest : public AllocationFailureTest,
                                        public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DynoImportAllocationFailureTest, ADynoRunImported) {
  store_vehicle_with_shock();
  fail_at_each_allocation("import_run_and_correct", import_args(run_json()), Fault::from_then_on, 4000, GetParam(), 4);
}

INSTANTIATE_TEST_SUITE_P(Shards, DynoImportAllocationFailureTest, ::testing::Range<std::size_t>(0, 4));

TEST_F(AllocationFailureTest, APrediction) {
  ok("seed_defaults");
  fail_at_each_allocation(
      "predict", "{\"shock\":" + shock_json() + ",\"pistonId\":\"fox-2.5-hf\",\"stack\":" + stack_json() + "}");
}

TEST_F(AllocationFailureTest, ListsAnswered) {
  ok("seed_defaults");
  fail_at_each_allocation("list_pistons", "{}");
  fail_at_each_allocation("export_calibration", "{}");
}

TEST_F(AllocationFailureTest, ArgumentsRefusedAsNotJson) {
  fail_at_each_allocation("import_calibration", "{\"backup\":{\"version\":1,\"pistons\":[{},{},{\"id\":");
}

}  // namespace
}  // namespace quenra::testing

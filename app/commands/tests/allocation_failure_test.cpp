// A call whose memory runs out, at any one of its allocations from the parse to the answer, and
// with no room left for what it frees as it unwinds: it is refused as out of memory, its lock is
// free, it stored all it would have or nothing, and the process goes on.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "quenra/testing/counting_heap.h"

namespace quenra::testing {
namespace {

class AllocationFailureTest : public CommandTest {
 protected:
  // The text a back end sends for a refusal: its own, or its kind's when it came without one
  // (a refusal made with no memory left for its text).
  static std::string_view sent_text(const CommandAnswer& answer) {
    return answer.text.empty() ? call_refusal_text(answer.refusal) : std::string_view(answer.text);
  }

  static constexpr std::array<const char*, 8> kTables{"vehicles",  "shocks",      "pistons",  "stacks",
                                                      "dyno_runs", "corrections", "sessions", "shim_inventory"};

  std::vector<std::int64_t> rows() {
    std::vector<std::int64_t> counts;
    for (const char* table : kTables) counts.push_back(count(table));
    return counts;
  }

  // Fails the call at each of its allocations in turn (at most ~`tries` of them, spread
  // evenly, the first ones all). With `shards` above one, only every `shards`-th of those, from
  // the `shard`-th on: the shards of one call together try what one run would.
  void fail_at_each_allocation(std::string_view command, const std::string& args, std::size_t tries = 4000,
                               std::size_t shard = 0, std::size_t shards = 1) {
    SCOPED_TRACE(std::string(command));
    // Once first, so that what a call stores under ids of its own is there already: a repeated
    // call replaces it, and adds only what it stores under fresh ids.
    call(command, args);
    const std::vector<std::int64_t> before_success = rows();
    CommandAnswer succeeded{false, ""};
    const std::size_t total = allocations_of([&] { succeeded = call(command, args); });
    const std::vector<std::int64_t> after_success = rows();
    ASSERT_GT(total, 0U);
    const std::size_t stride = total > tries ? total / (tries / 2) : 1;
    std::size_t refused = 0;
    for (std::size_t nth = 1, index = 0; nth <= total; nth += nth <= tries / 2 ? 1 : stride) {
      if (index++ % shards != shard) continue;
      SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(total));
      const std::vector<std::int64_t> before = rows();
      CommandAnswer answer{false, ""};
      failing_from(nth, [&] { answer = call(command, args); });
      if (answer.ok) {
        EXPECT_EQ(answer.text, succeeded.text);
      } else {
        ++refused;
        ASSERT_EQ(answer.refusal, CallRefusal::out_of_memory) << answer.text;
        EXPECT_EQ(sent_text(answer), "command refused: the server is out of memory");
      }
      ASSERT_TRUE(state_->mutex.try_lock()) << "the lock is held after the call";
      state_->mutex.unlock();
      // Every write of a call is one transaction: a refused call stored none of it, or all of it
      // when memory ran out only after its commit.
      const std::vector<std::int64_t> after = rows();
      if (after != before) {
        for (std::size_t t = 0; t < after.size(); ++t) {
          EXPECT_EQ(after[t] - before[t], after_success[t] - before_success[t]) << kTables[t];
        }
      }
    }
    EXPECT_GT(refused, 0U);
    EXPECT_EQ(cell("PRAGMA integrity_check"), "ok");
    // The connection serves the next call as ever.
    const CommandAnswer next = call(command, args);
    EXPECT_EQ(next.ok, succeeded.ok);
    EXPECT_EQ(next.text, succeeded.text);
  }
};

TEST_F(AllocationFailureTest, AVehicleSaved) {
  fail_at_each_allocation("save_vehicle", "{\"vehicle\":" + vehicle_json("veh-1") + "}");
}

TEST_F(AllocationFailureTest, ABackupImported) {
  ok("seed_defaults");
  // The seeded pistons as export_calibration gives them, and a copy of each under a new id: the
  // import replaces the first and adds the second. Each piston is a value tree of its own that
  // the decode builds, so a failure lands inside one of them again and again.
  nlohmann::json backup = ok_json("export_calibration");
  auto& pistons = backup["pistons"];
  ASSERT_GE(pistons.size(), 3U);
  for (std::size_t i = 0, seeded = pistons.size(); i < seeded; ++i) {
    nlohmann::json copy = pistons[i];
    copy["id"] = "copy-" + copy["id"].get<std::string>();
    pistons.push_back(std::move(copy));
  }
  const std::string backup_text = backup.dump();
  fail_at_each_allocation("import_calibration", "{\"backup\":" + backup_text + "}");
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
  fail_at_each_allocation("import_run_and_correct", import_args(run_json()), 4000, GetParam(), 4);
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

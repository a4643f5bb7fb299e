// A refusal of the development server means that nothing was stored. The allocations of the
// thread that runs the call, and then of the io thread, fail one by one, every one, through a save and a dyno import,
// each try under ids of its own; every answer is the exact success with all of it stored, or a refusal with nothing
// stored (read back from the file), or, only where the io thread could not write, no answer at all. This binary's
// heap can be told to fail (quenra/testing/counting_heap.h).
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "child_process.h"
#include "faulted_server.h"
#include "memory_budget.h"
#include "packed_files.h"
#include "pending_call.h"
#include "quenra/commands/invoke.h"
#include "quenra/devserver/devserver.h"
#include "quenra/devserver/limits.h"
#include "quenra/testing/counting_heap.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/temp_store.h"

namespace quenra::devserver {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::HttpReply;

using testing::Faulted;

// A writing call as the page sends it, under the try's own ids, and whether what it stores is
// in the file: all of it, none of it, or part (never). A call whose thread makes thousands of
// allocations has them tried in `shards`, which run side by side.
struct WritingCall {
  const char* command;
  std::string (*args)(const std::string& id);
  const char* stored_rows;  // counts the rows stored under `id` (bound to ?1)
  int all_rows;
  std::size_t shards = 1;
};

const WritingCall kCalls[] = {
    {"save_vehicle", [](const std::string& id) { return "{\"vehicle\":" + testing::vehicle_json(id) + "}"; },
     "SELECT COUNT(*) FROM vehicles WHERE id = ?1", 1},
    // The run and its stack under the try's id, its correction and session by the run's id, and
    // the refitted piston, whose count of backing runs then passes the try's number.
    {"import_run_and_correct",
     [](const std::string& id) {
       return testing::import_args(testing::run_json(id, "veh-1", "FrontLeft", "fox-2.5-hf", testing::curve_json(), id),
                                   "150", testing::stack_json(id));
     },
     "SELECT (SELECT COUNT(*) FROM dyno_runs WHERE id = ?1) + (SELECT COUNT(*) FROM stacks WHERE id = ?1) +"
     " (SELECT COUNT(*) FROM corrections WHERE run_id = ?1) +"
     " (SELECT COUNT(*) FROM sessions WHERE json LIKE '%\"run_id\":\"' || ?1 || '\"%') +"
     " (SELECT COUNT(*) FROM pistons WHERE id = 'fox-2.5-hf' AND backing_runs > 0)",
     5, 6},
};

// One test: a call, the thread whose allocations fail, and which of the call's shards is tried
// (the io thread's few allocations are tried in one).
struct RefusalTry {
  WritingCall call;
  Faulted faulted;
  std::size_t shard;
  std::size_t shards;
};

class DevServerRefusalsTest : public ::testing::TestWithParam<RefusalTry> {
 protected:
  void SetUp() override {
    state_.reset(new DbState{{}, testing::open_store(dir_)});
    for (const std::string& setup :
         {std::string("seed_defaults"), std::string("save_vehicle"), std::string("save_shock")}) {
      std::string args = "{}";
      if (setup == "save_vehicle") args = "{\"vehicle\":" + testing::vehicle_json("veh-1") + "}";
      if (setup == "save_shock") {
        args = R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + testing::shock_json() + "}";
      }
      const CommandAnswer done = invoke_handler(state_.get(), setup, args);
      ASSERT_TRUE(done.ok) << setup << ": " << done.text;
    }
    for (const auto& piston : nlohmann::json::parse(answered("list_pistons"))) {
      if (piston["id"] == "fox-2.5-hf") piston_ = piston.dump();
    }

    AssetTable table;
    table.add("/index.html", files_.pack("<!doctype html><title>Quenra</title>"));
    ASSERT_EQ(server_.start(state_.get(), std::move(table), GetParam().faulted), "");
    port_ = server_.port();
    if (GetParam().faulted == Faulted::call_thread) mark_every_call_thread();
  }

  std::string answered(std::string_view command, std::string_view args = "{}") {
    const CommandAnswer answer = invoke_handler(state_.get(), command, args);
    EXPECT_TRUE(answer.ok) << command << ": " << answer.text;
    return answer.text;
  }
  // Every import refits the same piston: its answer is the same each time.
  void put_piston_back() { answered("save_piston", "{\"piston\":" + piston_ + "}"); }

  // A call thread is marked as it runs its first call: every one is, once as many imports as
  // there are threads wait for the database's lock at once.
  void mark_every_call_thread() {
    std::vector<std::future<std::optional<HttpReply>>> calls;
    for (std::size_t i = 0; i < 2 * kLimits.call_threads; ++i) {
      const std::string id = "warm-" + std::to_string(i);
      calls.push_back(std::async(std::launch::async, [this, id] {
        return HttpConnection(port_).call("POST", "/ipc/import_run_and_correct", kCalls[1].args(id));
      }));
    }
    for (auto& call : calls) {
      const auto reply = call.get();
      ASSERT_TRUE(reply);
      ASSERT_EQ(reply->status, 200) << reply->body;
    }
  }

  // The rows of the try's ids in the file, read on a connection of its own.
  int stored(const WritingCall& call, const std::string& id) {
    SQLite::Database file(dir_.file("quenra.sqlite").string(), SQLite::OPEN_READONLY);
    SQLite::Statement count(file, call.stored_rows);
    count.bind(1, id);
    count.executeStep();
    return count.getColumn(0).getInt();
  }

  // A request on a connection of its own, closed once it has the reply (or none); then the
  // server is waited for until it has closed its end too, so nothing of it is left to run.
  std::optional<HttpReply> exchange(std::string_view target, std::string_view body) {
    std::optional<HttpReply> reply;
    int client_port = 0;
    {
      HttpConnection connection(port_);
      client_port = connection.local_port();
      reply = connection.call("POST", target, body, {{"Connection", "close"}});
    }
    EXPECT_TRUE(testing::eventually_every(
        1ms, [&] { return !testing::server_end_open(port_, client_port); }, 30s))
        << "the server kept the connection open";
    return reply;
  }

  testing::TempDir dir_;
  std::unique_ptr<DbState> state_;
  std::string piston_;
  testing::PackedFiles files_;
  testing::FaultedServer server_;  // stopped before the store goes
  int port_ = 0;
};

TEST_P(DevServerRefusalsTest, EachAnswerIsTheSuccessWithAllStoredOrARefusalWithNothingStored) {
  const auto& [call, faulted, shard, shards] = GetParam();
  const std::string target = std::string("/ipc/") + call.command;
  // A clean try first: the success every other try must give when it is not refused.
  put_piston_back();
  const auto success = exchange(target, call.args("clean"));
  ASSERT_TRUE(success);
  ASSERT_EQ(success->status, 200) << success->body;
  ASSERT_EQ(stored(call, "clean"), call.all_rows);
  std::size_t refused = 0;
  std::size_t nth = 1 + shard;
  // Every `shards`-th allocation from the shard's own: the shards of a call together try each.
  for (;; nth += shards) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    const std::string id = "try-" + std::to_string(nth);
    put_piston_back();
    const std::size_t failures = testing::marked_failures();
    testing::fail_marked(nth);
    const auto reply = exchange(target, call.args(id));
    testing::lift_marked_faults();
    if (testing::marked_failures() == failures) break;  // the try made fewer: all were tried
    if (!reply) {
      // Only the io thread may fail to write an answer; a call's own thread always has one.
      EXPECT_EQ(faulted, Faulted::io_thread) << "no answer";
      continue;
    }
    if (reply->status == 200) {
      EXPECT_EQ(reply->body, success->body);
      EXPECT_EQ(stored(call, id), call.all_rows) << "answered, but not all of it stored";
      continue;
    }
    ++refused;
    EXPECT_EQ(reply->status, 503) << reply->body.substr(0, 200);
    EXPECT_EQ(stored(call, id), 0) << "refused " << reply->body << ", but stored";
  }
  EXPECT_GT(nth, 10u) << "the thread allocated less than expected";
  EXPECT_GT(refused, 0u);
}

// Every call with each thread faulted, the call thread once per shard.
std::vector<RefusalTry> refusal_tries() {
  std::vector<RefusalTry> tries;
  for (const WritingCall& call : kCalls) {
    for (const Faulted faulted : {Faulted::call_thread, Faulted::io_thread}) {
      const std::size_t shards = faulted == Faulted::call_thread ? call.shards : 1;
      for (std::size_t shard = 0; shard < shards; ++shard) tries.push_back({call, faulted, shard, shards});
    }
  }
  return tries;
}

INSTANTIATE_TEST_SUITE_P(Calls, DevServerRefusalsTest, ::testing::ValuesIn(refusal_tries()), [](const auto& info) {
  const RefusalTry& test = info.param;
  return std::string(test.call.command) + (test.faulted == Faulted::call_thread ? "_CallThread" : "_IoThread") +
         (test.shards > 1 ? "_Shard" + std::to_string(test.shard) : "");
});

// A writing call's room grows, when its answer is larger than the small reply's room it took,
// only as far as the replies' share allows, at once; told no, the call holds none (its refusal
// is short).
TEST(WritingCallRoom, GrowsAtOnceOrSaysNo) {
  MemoryBudget budget(
      {.bodies = 1024, .body_reserve = 0, .small_body = 64, .replies = 1000, .reply_reserve = 100, .small_reply = 50});
  devserver::PendingCall call(nullptr, {"save_vehicle", command_facts("save_vehicle")}, "{}", {}, {});
  call.budget = &budget;
  call.reply_hold = std::move(*budget.try_take_reply(50));
  EXPECT_TRUE(call.hold(40));
  EXPECT_EQ(budget.replies_held(), 50u);
  EXPECT_TRUE(call.hold(600));
  EXPECT_EQ(budget.replies_held(), 600u) << "the small room given back";
  auto other = budget.try_take_reply(300);
  ASSERT_TRUE(other);
  EXPECT_FALSE(call.hold(700));
  EXPECT_EQ(call.reply_hold.bytes(), 0u);
  EXPECT_EQ(budget.replies_held(), 300u);
  other.reset();
  EXPECT_TRUE(call.hold(700));
  EXPECT_EQ(budget.replies_held(), 700u);
}

// A call that finds no memory gives back its arguments and its reply's room, and is refused 503,
// unless its writes were committed: a refusal would then say that nothing stayed, so its
// connection is dropped with no reply.
TEST(PendingCallOutOfMemory, IsRefusedUnlessItsWritesWereCommitted) {
  MemoryBudget budget(
      {.bodies = 1024, .body_reserve = 0, .small_body = 64, .replies = 1000, .reply_reserve = 100, .small_reply = 50});
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "not committed");
    auto body = budget.try_take(20);
    auto room = budget.try_take_reply(50);
    ASSERT_TRUE(body && room);
    devserver::PendingCall call(nullptr, {"save_vehicle", command_facts("save_vehicle")}, std::string(20, 'a'),
                                std::move(*body), {});
    call.reply_hold = std::move(*room);
    call.reply = json_reply(200, "null");
    call.committed = committed;
    call.answer_out_of_memory();
    EXPECT_TRUE(call.body.empty());
    EXPECT_EQ(budget.bodies_held(), 0u);
    EXPECT_EQ(budget.replies_held(), 0u);
    if (committed) {
      EXPECT_EQ(call.ending, devserver::Ending::close_unanswered);
      EXPECT_NE(call.reply.status, 503) << call.reply.body;
    } else {
      EXPECT_EQ(call.ending, devserver::Ending::reply_then_close);
      EXPECT_EQ(call.reply.status, 503);
      EXPECT_EQ(call.reply.body, R"("command refused: the server is out of memory")");
    }
  }
}

}  // namespace
}  // namespace quenra::devserver

// A call's limits: its deadline and the back end's stop cut its wait for the state's lock and
// for a database lock that another connection holds; without them it waits for the state's lock
// until it is free, and for the database's lock the connection's busy timeout.
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "command_fixture.h"
#include "quenra/db/busy_wait.h"

namespace quenra::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kWaitedTooLong = "command refused: the call waited too long for the database";
constexpr std::string_view kStopping = "command refused: the server is stopping";

// Until the count of busy waits has moved past `before`: the event of a call that has begun to
// wait. The limit only bounds a failure.
bool await_busy_wait(std::uint64_t before) {
  const Clock::time_point limit = Clock::now() + std::chrono::minutes(1);
  while (busy_waits_begun() == before) {
    if (Clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

class LimitsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ok("seed_defaults");
  }
  void TearDown() override {
    release();
    EXPECT_EQ(cell("PRAGMA integrity_check"), "ok");
  }

  // Another connection to the file takes its write lock, as another process would.
  void hold_write_lock() {
    holder_.emplace(dir_.file("quenra.sqlite").string(), SQLite::OPEN_READWRITE);
    holder_->exec("BEGIN IMMEDIATE");
  }
  void release() {
    if (holder_) holder_->exec("ROLLBACK");
    holder_.reset();
  }

  CommandAnswer save(std::string_view id, const CallLimits& limits) {
    return invoke_handler(state_.get(), "save_vehicle", "{\"vehicle\":" + vehicle_json(id) + "}", limits);
  }
  std::string vehicle_ids() { return ok("list_vehicles"); }

  std::optional<SQLite::Database> holder_;
};

TEST_F(LimitsTest, AWriteBehindAnotherConnectionsLockIsRefusedAtItsDeadline) {
  hold_write_lock();
  const Clock::time_point start = Clock::now();
  const CommandAnswer answer = save("veh-late", {.deadline = start + milliseconds(200)});
  const Clock::duration waited = Clock::now() - start;
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.refusal, CallRefusal::waited_too_long);
  EXPECT_EQ(answer.text, kWaitedTooLong);
  EXPECT_GE(waited, milliseconds(200));
  EXPECT_LT(waited, milliseconds(kBusyTimeoutMs)) << "the busy timeout was waited out";

  release();
  EXPECT_EQ(vehicle_ids(), "[]") << "nothing of the refused call stays written";
  // The connection's plain busy wait is back, and the next call runs as ever.
  EXPECT_TRUE(save("veh-1", {}).ok);
  EXPECT_EQ(count("vehicles"), 1);
}

TEST_F(LimitsTest, AStopSetWhileACallWaitsForTheDatabaseEndsTheWaitAtOnce) {
  hold_write_lock();
  std::atomic<bool> stop{false};
  const std::uint64_t before = busy_waits_begun();
  auto call = std::async(std::launch::async, [&] { return save("veh-stopped", {.stop = &stop}); });
  ASSERT_TRUE(await_busy_wait(before)) << "the call never waited";
  stop = true;
  const CommandAnswer answer = call.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.refusal, CallRefusal::stopping);
  EXPECT_EQ(answer.text, kStopping);
  release();
  EXPECT_EQ(count("vehicles"), 0);
}

TEST_F(LimitsTest, WithoutLimitsTheBusyTimeoutEndsTheWaitWithTheDatabasesError) {
  hold_write_lock();
  const CommandAnswer answer = save("veh-timed-out", {});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.refusal, CallRefusal::none);
  EXPECT_EQ(answer.text, "database is locked");
  release();
  EXPECT_EQ(count("vehicles"), 0);
}

TEST_F(LimitsTest, ACallWaitingForTheLockOfALongCallIsRefusedAtItsDeadline) {
  hold_write_lock();
  // The long call holds the state's lock while it waits for the file's, within a deadline far
  // ahead (a call without limits waits in SQLite's own busy wait, which counts nothing).
  const std::uint64_t before = busy_waits_begun();
  auto long_call = std::async(std::launch::async,
                              [&] { return save("veh-long", {.deadline = Clock::now() + std::chrono::minutes(1)}); });
  ASSERT_TRUE(await_busy_wait(before)) << "the call never waited";

  const Clock::time_point start = Clock::now();
  const CommandAnswer late =
      invoke_handler(state_.get(), "list_vehicles", "{}", {.deadline = start + milliseconds(200)});
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.refusal, CallRefusal::waited_too_long);
  EXPECT_EQ(late.text, kWaitedTooLong);
  EXPECT_GE(Clock::now() - start, milliseconds(200));

  // So is one that sees the stop while it waits, and one whose deadline has passed already.
  std::atomic<bool> stop{true};
  EXPECT_EQ(invoke_handler(state_.get(), "list_vehicles", "{}", {.stop = &stop}).refusal, CallRefusal::stopping);
  EXPECT_EQ(invoke_handler(state_.get(), "list_vehicles", "{}", {.deadline = Clock::now()}).refusal,
            CallRefusal::waited_too_long);
  // identity_calibration waits for nothing.
  EXPECT_TRUE(invoke_handler(state_.get(), "identity_calibration", "{}", {.deadline = Clock::now()}).ok);

  release();
  const CommandAnswer finished = long_call.get();
  EXPECT_TRUE(finished.ok) << finished.text;
  EXPECT_EQ(count("vehicles"), 1);
}

TEST_F(LimitsTest, AStopSeenWhileWaitingForTheStatesLockRefusesTheCall) {
  std::promise<void> locked;
  std::promise<void> release_lock;
  std::thread long_call([&] {
    std::lock_guard held(state_->mutex);
    locked.set_value();
    release_lock.get_future().wait();
  });
  locked.get_future().wait();
  std::atomic<bool> stop{false};
  auto waiting = std::async(std::launch::async, [&] { return save("veh-queued", {.stop = &stop}); });
  stop = true;
  const CommandAnswer answer = waiting.get();
  release_lock.set_value();
  long_call.join();
  EXPECT_EQ(answer.refusal, CallRefusal::stopping);
  EXPECT_EQ(count("vehicles"), 0);
  // With the lock free and no wait needed, a call runs even with the stop set.
  EXPECT_TRUE(save("veh-1", {.stop = &stop}).ok);
}

TEST_F(LimitsTest, ACallWithinItsDeadlineRunsAsEver) {
  const CommandAnswer answer = save("veh-1", {.deadline = Clock::now() + std::chrono::minutes(1)});
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.refusal, CallRefusal::none);
  // An error of the call itself is its own text, not a refusal.
  const CommandAnswer missing =
      invoke_handler(state_.get(), "compute_target", R"({"vehicleId":"veh-1","corner":"RearLeft"})",
                     {.deadline = Clock::now() + std::chrono::minutes(1)});
  EXPECT_EQ(missing.refusal, CallRefusal::none);
  EXPECT_EQ(missing.text, "no shock setup for RearLeft");
}

// The back end's room for a writing call's answer, which says no until it is given `room`.
struct Room final : AnswerRoom {
  bool hold(std::size_t bytes) noexcept override {
    asked.push_back(bytes);
    return bytes <= room;
  }
  std::size_t room = 0;
  std::vector<std::size_t> asked;
};

TEST_F(LimitsTest, AWritingCallWhoseAnswerFindsNoRoomIsRefusedWithNothingStored) {
  Room room;
  const CommandAnswer refused = save("veh-1", {.answer_room = &room});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.refusal, CallRefusal::no_room_for_reply);
  EXPECT_EQ(refused.text, "command refused: no room for the reply at the moment");
  EXPECT_EQ(room.asked, std::vector<std::size_t>{4}) << "asked for the answer, null";
  EXPECT_EQ(vehicle_ids(), "[]");
  EXPECT_EQ(invoke_handler(state_.get(), "seed_defaults", "{}", {.answer_room = &room}).refusal,
            CallRefusal::no_room_for_reply);

  room.room = 4;
  const CommandAnswer saved = save("veh-1", {.answer_room = &room});
  EXPECT_TRUE(saved.ok) << saved.text;
  EXPECT_NE(vehicle_ids(), "[]");
  // A call that writes nothing is not asked: its answer can wait for room as long as it likes.
  room.asked.clear();
  EXPECT_TRUE(invoke_handler(state_.get(), "list_vehicles", "{}", {.answer_room = &room}).ok);
  EXPECT_TRUE(room.asked.empty());
}

// An answer says committed exactly when its call's writes stayed: after a writing call's
// success, never after its error or refusal, and never for a call that writes nothing.
TEST_F(LimitsTest, AnAnswerSaysCommittedOnlyWhenTheCallsWritesStayed) {
  const auto save_args = [](std::string_view id) { return "{\"vehicle\":" + vehicle_json(id) + "}"; };
  Room no_room;
  struct Case {
    const char* what;
    std::string command;
    std::string args;
    CallLimits limits;
    bool lock_the_file;
    bool ok;
    bool committed;
  };
  const Case cases[] = {
      {"a save", "save_vehicle", save_args("veh-saved"), {}, false, true, true},
      {"a save with a limit",
       "save_vehicle",
       save_args("veh-limited"),
       {.deadline = Clock::now() + std::chrono::minutes(1)},
       false,
       true,
       true},
      {"a save that fails to decode", "save_vehicle", R"({"vehicle":{"id":"veh-bad"}})", {}, false, false, false},
      {"a save with no room for its answer",
       "save_vehicle",
       save_args("veh-no-room"),
       {.answer_room = &no_room},
       false,
       false,
       false},
      {"a save behind another connection's lock",
       "save_vehicle",
       save_args("veh-locked"),
       {.deadline = Clock::now() + milliseconds(100)},
       true,
       false,
       false},
      {"a read", "list_vehicles", "{}", {}, false, true, false},
      {"a read behind another connection's lock", "list_vehicles", "{}", {}, true, true, false},
      {"a call that takes no state", "identity_calibration", "{}", {}, false, true, false},
      {"a name of none of the commands", "nope", "{}", {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lock_the_file) hold_write_lock();
    const CommandAnswer answer = invoke_handler(state_.get(), c.command, c.args, c.limits);
    release();
    EXPECT_EQ(answer.ok, c.ok) << answer.text;
    EXPECT_EQ(answer.committed, c.committed);
  }
  EXPECT_EQ(count("vehicles"), 2) << "the two saves answered committed, and no other";
}

}  // namespace
}  // namespace quenra::testing

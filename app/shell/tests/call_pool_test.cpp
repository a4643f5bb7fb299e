// The development server's call pool on its own: the bounded queue, large calls one at a
// time, calls that wait for reply room, and withdrawals.
#include "call_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <vector>

namespace quenra {
namespace {

// A gate the calls wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0;
  int most_inside = 0;
  void pass() {
    std::unique_lock lock(mutex);
    ++inside;
    most_inside = std::max(most_inside, inside);
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    --inside;
  }
  void wait_inside(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside >= n; });
  }
  void let_go() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

CallPool::Call call_of(const void* owner, bool large, std::function<void()> work) {
  return {owner, large, false, std::move(work)};
}

TEST(CallPool, AFullQueueRefusesAndLargeCallsRunOneAtATimeBesideSmallOnes) {
  struct Case {
    const char* what;
    bool large;
    int most_at_once;
  };
  for (const Case& c : {Case{"small calls run side by side", false, 4}, Case{"large calls one at a time", true, 1}}) {
    SCOPED_TRACE(c.what);
    Gate gate;
    std::atomic<int> ran{0};
    int owners[6];
    {
      CallPool pool(static_cast<std::size_t>(6 - c.most_at_once), {});  // full with six
      ASSERT_EQ(pool.start(4), 4u);
      for (int i = 0; i < 6; ++i) {
        auto call = call_of(&owners[i], c.large, [&] {
          gate.pass();
          ++ran;
        });
        EXPECT_TRUE(pool.post(call)) << i;
        if (i < c.most_at_once) gate.wait_inside(i + 1);  // under way, off the queue
      }
      auto beyond = call_of(nullptr, false, [] {});
      EXPECT_FALSE(pool.post(beyond)) << "the queue is full";
      EXPECT_TRUE(beyond.work) << "a refused call is left with the caller";
      if (c.large) {
        // A small one still passes the large ones that wait.
        EXPECT_TRUE(pool.withdraw(&owners[5]));
        std::latch small_ran(1);
        auto small = call_of(nullptr, false, [&] { small_ran.count_down(); });
        ASSERT_TRUE(pool.post(small));
        small_ran.wait();
        ++ran;  // for the one withdrawn
      }
      gate.let_go();
      while (ran.load() < 6) std::this_thread::yield();
    }
    EXPECT_EQ(gate.most_inside, c.most_at_once);
  }
}

TEST(CallPool, AWithdrawnCallNeverRuns) {
  Gate gate;
  CallPool pool(8, {});
  ASSERT_EQ(pool.start(1), 1u);
  int busy_owner = 0, withdrawn_owner = 0, kept_owner = 0;
  auto busy = call_of(&busy_owner, false, [&] { gate.pass(); });
  ASSERT_TRUE(pool.post(busy));
  gate.wait_inside(1);
  bool withdrawn_ran = false;
  auto withdrawn = call_of(&withdrawn_owner, false, [&] { withdrawn_ran = true; });
  ASSERT_TRUE(pool.post(withdrawn));
  std::latch kept_ran(1);
  auto kept = call_of(&kept_owner, false, [&] { kept_ran.count_down(); });
  ASSERT_TRUE(pool.post(kept));
  EXPECT_TRUE(pool.withdraw(&withdrawn_owner));
  EXPECT_FALSE(pool.withdraw(&withdrawn_owner)) << "withdrawn once";
  EXPECT_EQ(pool.queued(), 1u);
  gate.let_go();
  kept_ran.wait();
  EXPECT_FALSE(pool.withdraw(&kept_owner)) << "it ran: nothing to withdraw";
  pool.join();
  EXPECT_FALSE(withdrawn_ran);
}

// A call expected to answer a large reply waits, holding no thread, while large replies find no
// room; one expected to answer a small reply passes it, and it runs once room comes.
TEST(CallPool, ACallExpectedToAnswerALargeReplyWaitsForRoomWhileOthersPass) {
  std::atomic<bool> room{false};
  CallPool pool(8, [&] { return room.load(); });
  ASSERT_EQ(pool.start(1), 1u);
  int large_owner = 0;
  std::latch large_ran(1);
  auto large = call_of(&large_owner, false, [&] { large_ran.count_down(); });
  large.large_reply = true;
  ASSERT_TRUE(pool.post(large));
  std::latch small_ran(1);
  auto small = call_of(nullptr, false, [&] { small_ran.count_down(); });
  ASSERT_TRUE(pool.post(small));
  small_ran.wait();
  EXPECT_EQ(pool.queued(), 1u) << "the large reply's call ran without room";
  room = true;
  pool.reply_room_changed();
  large_ran.wait();
  EXPECT_EQ(pool.queued(), 0u);
}

TEST(CallPool, JoinDropsTheCallsNotBegun) {
  Gate gate;
  std::atomic<bool> dropped_ran{false};
  CallPool pool(8, {});
  ASSERT_EQ(pool.start(1), 1u);
  int a = 0, b = 0;
  auto first = call_of(&a, false, [&] { gate.pass(); });
  ASSERT_TRUE(pool.post(first));
  gate.wait_inside(1);
  auto second = call_of(&b, false, [&] { dropped_ran = true; });
  ASSERT_TRUE(pool.post(second));
  std::thread opener([&] {
    // Once the pool takes no more calls it is stopping: the call under way may end. A probe
    // taken is withdrawn again, unless join dropped it first.
    for (;;) {
      auto probe = call_of(nullptr, false, [] {});
      if (!pool.post(probe)) break;
      pool.withdraw(nullptr);
    }
    gate.let_go();
  });
  pool.join();
  opener.join();
  EXPECT_FALSE(dropped_ran.load());
  auto after = call_of(nullptr, false, [] {});
  EXPECT_FALSE(pool.post(after)) << "a stopped pool takes no call";
}

}  // namespace
}  // namespace quenra

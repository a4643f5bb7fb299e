// The development server's call pool on its own: the bounded queue, large calls one at a
// time, calls that wait for reply room, and withdrawals.
#include "call_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace quenra::devserver {
namespace {

using namespace std::chrono_literals;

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
  return {owner, large, false, std::move(work), {}};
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
    int posted = 0;
    {
      // Full with six: four threads and two queued. Large calls that wait for the one under way
      // hold no thread, so three of them wait in the threads' place.
      CallPool pool(2, {});
      ASSERT_EQ(pool.start(4), 4u);
      for (int i = 0; i < 6; ++i) {
        auto call = call_of(&owners[i], c.large, [&] {
          gate.pass();
          ++ran;
        });
        if (pool.post(call)) {
          ++posted;
        } else {
          ADD_FAILURE() << "call " << i << " refused";
        }
        if (i < c.most_at_once) gate.wait_inside(i + 1);  // under way, off the queue
      }
      auto beyond = call_of(nullptr, false, [] {});
      EXPECT_FALSE(pool.post(beyond)) << "the queue is full";
      EXPECT_TRUE(beyond.work) << "a refused call is left with the caller";
      if (c.large) {
        // A small one still passes the large ones that wait.
        if (pool.withdraw(&owners[5])) {
          --posted;
        } else {
          ADD_FAILURE() << "the last large call was not waiting";
        }
        std::latch small_ran(1);
        auto small = call_of(nullptr, false, [&] { small_ran.count_down(); });
        ASSERT_TRUE(pool.post(small));
        small_ran.wait();
      }
      gate.let_go();
      while (ran.load() < posted) std::this_thread::yield();
    }
    EXPECT_EQ(gate.most_inside, c.most_at_once);
  }
}

// The bound counts the calls taken and not yet ended, not those a thread has yet to take: a
// burst that fills the threads and the queue at once is taken whole, however late the threads
// wake, and the call beyond it is refused.
TEST(CallPool, ABurstIsTakenUpToTheThreadsAndTheQueueWhateverTheThreadsHaveTaken) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kQueue = 3;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    Gate gate;
    CallPool pool(kQueue, {});
    ASSERT_EQ(pool.start(kThreads), kThreads);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < kThreads + kQueue; ++i) {
      auto call = call_of(nullptr, false, [&] { gate.pass(); });
      if (pool.post(call)) ++taken;
    }
    EXPECT_EQ(taken, kThreads + kQueue);
    gate.wait_inside(static_cast<int>(kThreads));
    auto beyond = call_of(nullptr, false, [] {});
    EXPECT_FALSE(pool.post(beyond)) << "every thread has a call and the queue is full";
    gate.let_go();
    if (taken != kThreads + kQueue) return;  // told above; the next rounds would say it again
  }
}

// A call that ends, and one withdrawn, give their place back.
TEST(CallPool, AnEndedOrWithdrawnCallGivesItsPlaceBack) {
  Gate gate;
  CallPool pool(1, {});
  ASSERT_EQ(pool.start(1), 1u);
  int owner = 0;
  auto running = call_of(nullptr, false, [&] { gate.pass(); });
  ASSERT_TRUE(pool.post(running));
  gate.wait_inside(1);
  auto waiting = call_of(&owner, false, [] {});
  ASSERT_TRUE(pool.post(waiting));
  auto beyond = call_of(nullptr, false, [] {});
  EXPECT_FALSE(pool.post(beyond));
  ASSERT_TRUE(pool.withdraw(&owner));
  EXPECT_TRUE(pool.post(beyond)) << "the withdrawn call's place";
  std::latch ended(1);
  auto after = call_of(nullptr, false, [&] { ended.count_down(); });
  EXPECT_FALSE(pool.post(after));
  gate.let_go();
  // The gate's call and `beyond` end, and their places with them.
  const auto until = std::chrono::steady_clock::now() + 30s;
  bool posted = false;
  while (!posted && std::chrono::steady_clock::now() < until) {
    posted = pool.post(after);
    if (!posted) std::this_thread::yield();
  }
  ASSERT_TRUE(posted) << "an ended call kept its place";
  ended.wait();
}

// A call's place is free by the time its answer is handed over: a client that has its answer
// and sends its next call at once is never refused while no thread has a call and nothing waits.
TEST(CallPool, ACallPostedOnceTheAnswerIsHandedOverFindsThePlaceItHeld) {
  CallPool pool(0, {});
  ASSERT_EQ(pool.start(1), 1u);
  constexpr int kRounds = 20000;
  int refused = 0;
  // Each call is posted as soon as the one before it has handed its answer over.
  for (int round = 0; round < kRounds; ++round) {
    std::latch answered(1);
    auto call = call_of(nullptr, false, [] {});
    call.hand_over = [&answered] { answered.count_down(); };
    if (!pool.post(call)) {
      ++refused;
      while (!pool.post(call)) std::this_thread::yield();  // so the next round starts the same way
    }
    answered.wait();
  }
  EXPECT_EQ(refused, 0) << "of " << kRounds << " calls sent as soon as the last answer came";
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
}  // namespace quenra::devserver

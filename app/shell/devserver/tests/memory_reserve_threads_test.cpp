// The memory reserve's hand-off between threads, without a real shortage: the installed handler
// is called the way operator new calls it when an allocation fails. (The shortage itself, under a
// lowered address-space limit, is memory_reserve_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <latch>
#include <new>
#include <thread>
#include <vector>

#include "quenra/shell/memory_reserve.h"

namespace quenra::devserver {
namespace {

constexpr std::size_t kBytes = std::size_t{1} << 20;
constexpr int kThreads = 8;
// A few rounds a run: runs are repeated (--gtest_repeat) to catch what a round rarely shows.
constexpr int kRounds = 4;

// Installs a small reserve for the test and takes it away again, with the handler that was there.
class MemoryReserveThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::get_new_handler();
    install_memory_reserve(kBytes);
    on_failure_ = std::get_new_handler();
    ASSERT_NE(on_failure_, nullptr);
  }
  void TearDown() override {
    install_memory_reserve(0);
    std::set_new_handler(previous_);
  }

  // Answers whether a call of the handler gave room back (it returned) rather than throwing.
  bool gives_room() const {
    try {
      on_failure_();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Runs `each` on kThreads threads that all begin at once.
  template <typename Each>
  static void at_once(Each each) {
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        each(t);
      });
    }
  }

  std::new_handler previous_ = nullptr;
  std::new_handler on_failure_ = nullptr;
};

TEST_F(MemoryReserveThreads, OfThreadsFailingAtOnceOneIsGivenTheReserveAndTheOthersThrow) {
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(rearm_memory_reserve());
    std::atomic<int> given{0};
    at_once([&](int) {
      if (gives_room()) given.fetch_add(1);
    });
    EXPECT_EQ(given.load(), 1) << "round " << round;
  }
}

TEST_F(MemoryReserveThreads, ThreadsTakingItAgainAtOnceLeaveOneReserve) {
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(gives_room()) << "round " << round;
    ASSERT_FALSE(gives_room()) << "round " << round;
    std::atomic<int> held{0};
    at_once([&](int) {
      if (rearm_memory_reserve()) held.fetch_add(1);
    });
    EXPECT_EQ(held.load(), kThreads) << "round " << round;
    EXPECT_TRUE(gives_room()) << "round " << round;
    EXPECT_FALSE(gives_room()) << "round " << round;
    ASSERT_TRUE(rearm_memory_reserve());
  }
}

TEST_F(MemoryReserveThreads, FailuresBesideThreadsTakingItAgainAreGivenNoMoreThanWasTaken) {
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(rearm_memory_reserve());
    // Half the threads fail, the others take the reserve again; each success of a failing
    // thread used one reserve, which one of the others (or the round's start) had taken.
    std::atomic<int> given{0};
    at_once([&](int t) {
      if (t % 2 == 0) {
        if (gives_room()) given.fetch_add(1);
      } else {
        EXPECT_TRUE(rearm_memory_reserve());
      }
    });
    EXPECT_GE(given.load(), 1) << "round " << round;
    EXPECT_LE(given.load(), 1 + kThreads / 2) << "round " << round;
  }
}

}  // namespace
}  // namespace quenra::devserver

// The development server's memory budget on its own: what each part lets in, the reserves
// only small takers may use, waiters let in as room comes, withdrawals racing grants, and a
// reply larger than its share let in on its turn.
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <list>
#include <optional>
#include <thread>
#include <vector>

namespace quenra::devserver {
namespace {

constexpr BudgetBounds kBounds{
    .bodies = 100, .body_reserve = 20, .small_body = 10, .replies = 50, .reply_reserve = 10, .small_reply = 5};

// Takes a body step now, or notes that it waits.
struct Taker {
  explicit Taker(MemoryBudget& b) : budget(b) {}
  Taker(const Taker&) = delete;
  Taker& operator=(const Taker&) = delete;
  MemoryBudget& budget;
  std::optional<MemoryBudget::Hold> got;
  bool waiting = false;
  void take(std::size_t bytes, bool small) {
    got = budget.take_or_wait(bytes, small, this, [this](MemoryBudget::Hold h) {
      waiting = false;
      got = std::move(h);
    });
    waiting = !got;
  }
};

TEST(MemoryBudget, EachPartLetsInWhatFitsAndKeepsItsReserveForSmallTakers) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, bool>> held;  // bodies held first: bytes, small
    std::size_t bytes;
    bool small;
    bool let_in;
  };
  const std::vector<Case> cases{
      {"a large body within the large part", {}, 80, false, true},
      {"a large body past the large part", {}, 81, false, false},
      {"a large body beside large ones at the large part's end", {{70, false}}, 11, false, false},
      {"a small body in the reserve beside large ones", {{80, false}}, 10, true, true},
      {"small bodies fill the reserve", {{80, false}, {10, true}, {10, true}}, 1, true, false},
      {"a large body in the room small ones left", {{10, true}, {10, true}}, 80, false, true},
      {"a large body where small ones took the large part", {{10, true}, {10, true}, {10, true}}, 80, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBudget budget(kBounds);
    std::list<Taker> held;
    for (const auto& [bytes, small] : c.held) {
      held.emplace_back(budget).take(bytes, small);
      ASSERT_FALSE(held.back().waiting);
    }
    Taker next{budget};
    next.take(c.bytes, c.small);
    EXPECT_EQ(!next.waiting, c.let_in);
    budget.withdraw(&next);
  }
}

TEST(MemoryBudget, RepliesHaveAShareOfTheirOwnWithAReserveForSmallOnes) {
  MemoryBudget budget(kBounds);
  Taker body{budget};
  body.take(80, false);  // bodies full to the large part: replies are not held behind them
  auto large = budget.try_take_reply(40);
  ASSERT_TRUE(large);
  EXPECT_FALSE(budget.try_take_reply(6)) << "a large reply in the reserve";
  auto small = budget.try_take_reply(5);
  ASSERT_TRUE(small);
  EXPECT_EQ(budget.replies_held(), 45u);
  EXPECT_EQ(budget.bodies_held(), 80u);
}

// Every reply's charge goes back when it is written or dropped: 128 times the share in
// replies, one after another, each still finds room.
TEST(MemoryBudget, AReplyReleasedGivesItsRoomBack) {
  MemoryBudget budget(kBounds);
  for (int i = 0; i < 128; ++i) {
    auto reply = budget.try_take_reply(40);
    ASSERT_TRUE(reply) << i;
    if (i % 2 == 0) {
      reply->release();
    } else {
      MemoryBudget::Hold moved = std::move(*reply);  // given back as it goes
    }
  }
  EXPECT_EQ(budget.replies_held(), 0u);
  auto shrunk = budget.try_take_reply(40);
  shrunk->shrink_to(15);
  EXPECT_EQ(budget.replies_held(), 15u);
}

TEST(MemoryBudget, WaitingBodiesAreLetInAsRoomComesAndSmallOnesPassLargeOnes) {
  MemoryBudget budget(kBounds);
  Taker first{budget}, large{budget}, later_large{budget}, small{budget};
  first.take(80, false);
  large.take(30, false);
  later_large.take(5, false);
  EXPECT_TRUE(large.waiting);
  EXPECT_TRUE(later_large.waiting) << "large bodies are let in in order";
  small.take(10, true);
  EXPECT_FALSE(small.waiting) << "a small body passes large ones";

  first.got->shrink_to(45);  // room for both in the large part
  EXPECT_FALSE(large.waiting);
  EXPECT_FALSE(later_large.waiting);
  EXPECT_EQ(budget.bodies_held(), 90u);

  // Grown step by step: each step is its own grant, absorbed into the body's hold.
  MemoryBudget::Hold whole = std::move(*large.got);
  whole.absorb(std::move(*later_large.got));
  EXPECT_EQ(whole.bytes(), 35u);
  whole.release();
  first.got->release();
  small.got->release();
  EXPECT_EQ(budget.bodies_held(), 0u);
}

TEST(MemoryBudget, ALongHeadTakesFromTheLargePartWithoutWaiting) {
  MemoryBudget budget(kBounds);
  auto head = budget.try_take(80);
  ASSERT_TRUE(head);
  EXPECT_FALSE(budget.try_take(1));
  Taker small{budget};
  small.take(10, true);
  EXPECT_FALSE(small.waiting);
}

// A waiter that gives up at its deadline while room comes on another thread: either it was
// withdrawn and nothing is granted, or the grant came and is its own; room is never lost.
TEST(MemoryBudget, AWithdrawalRacingAGrantLosesNoRoom) {
  for (int round = 0; round < 500; ++round) {
    MemoryBudget budget(kBounds);
    auto blocker = budget.try_take(80);
    std::atomic<int> granted{0};
    std::optional<MemoryBudget::Hold> grant;
    int waiter = 0;
    auto now = budget.take_or_wait(40, false, &waiter, [&](MemoryBudget::Hold h) {
      grant = std::move(h);
      granted.store(1);
    });
    ASSERT_FALSE(now);
    std::thread giver([&] { blocker->release(); });
    const bool withdrawn = budget.withdraw(&waiter);
    giver.join();
    EXPECT_NE(withdrawn, granted.load() == 1) << round;
    grant.reset();
    EXPECT_EQ(budget.bodies_held(), 0u) << round;
  }
}

// A reply larger than the share for large ones is let in while no other large reply is held,
// beside small ones; the reserve still has room for small ones beside it.
TEST(MemoryBudget, AReplyLargerThanItsShareIsLetInAsTheOnlyLargeOne) {
  struct Case {
    const char* what;
    std::vector<std::size_t> held;  // replies held first
    std::size_t bytes;
    bool let_in;
  };
  const std::vector<Case> cases{
      {"larger than the whole, alone", {}, 60, true},
      {"larger than the share, beside small ones", {5, 5}, 45, true},
      {"larger than the share, beside a large one", {20}, 41, false},
      {"a large one beside one larger than its share", {60}, 6, false},
      {"a small one beside one larger than the whole", {60}, 5, true},
      {"small ones fill the reserve beside it", {60, 5, 5}, 1, false},
      {"within the share beside a large one", {20}, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBudget budget(kBounds);
    std::vector<MemoryBudget::Hold> held;
    for (const std::size_t bytes : c.held) {
      auto hold = budget.try_take_reply(bytes);
      ASSERT_TRUE(hold) << bytes;
      held.push_back(std::move(*hold));
    }
    EXPECT_EQ(budget.try_take_reply(c.bytes).has_value(), c.let_in);
    // A small reply never waits: one that finds no room is told so at once, whatever its deadline.
    const auto until = std::chrono::steady_clock::now() +
                       (c.bytes <= kBounds.small_reply ? std::chrono::hours(1) : std::chrono::hours(0));
    EXPECT_EQ(budget.take_reply(c.bytes, until).has_value(), c.let_in);
  }
}

// A large reply that finds no room waits its turn, and each that waits is let in as the large
// ones held go; one whose wait ends first, or that the server stops, gets none.
TEST(MemoryBudget, LargeRepliesThatFindNoRoomWaitTheirTurn) {
  using Clock = std::chrono::steady_clock;
  MemoryBudget budget(kBounds);
  auto held = budget.try_take_reply(30);
  ASSERT_TRUE(held);
  EXPECT_FALSE(budget.take_reply(60, Clock::now() + std::chrono::milliseconds(5))) << "its wait ended first";

  std::atomic<int> order{0};
  std::atomic<bool> released{false};
  int first_at = 0, second_at = 0;
  std::latch first_waits(1);
  std::thread first([&] {
    first_waits.count_down();
    auto hold = budget.take_reply(60, Clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(hold);
    EXPECT_TRUE(released.load()) << "let in beside the large reply held";
    first_at = ++order;
  });
  first_waits.wait();
  std::thread second([&] {
    auto hold = budget.take_reply(25, Clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(hold);
    second_at = ++order;
  });
  released = true;
  held->release();
  first.join();
  second.join();
  // The first may not have been waiting yet when the second came; either way both were let in.
  EXPECT_NE(first_at, second_at);
  EXPECT_EQ(budget.replies_held(), 0u);

  auto again = budget.try_take_reply(30);
  std::thread stopped([&] { EXPECT_FALSE(budget.take_reply(60, Clock::now() + std::chrono::hours(1))); });
  budget.stop_waits();
  stopped.join();
}

}  // namespace
}  // namespace quenra::devserver

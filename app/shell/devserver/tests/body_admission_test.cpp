// A body's room on its own: taken as the bytes come, doubled at a step but never past the
// body's limit, waited for while the budget has none, given up at the deadline, and withdrawn
// when the body ends first.
#include "body_admission.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>

namespace quenra::devserver {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr BudgetBounds kBounds{
    .bodies = 100, .body_reserve = 20, .small_body = 10, .replies = 50, .reply_reserve = 10, .small_reply = 5};

struct Fixture {
  boost::asio::io_context io;
  MemoryBudget budget{kBounds};
  std::shared_ptr<BodyAdmission> admission = std::make_shared<BodyAdmission>(budget, io.get_executor());
  std::optional<bool> told;  // what `done` was told, once it was

  void ask(std::size_t bytes, Clock::time_point due = Clock::now() + 1h) {
    told.reset();
    admission->make_room(bytes, due, [this](bool held) { told = held; });
  }
  // Runs what is ready now.
  void settle() {
    io.restart();
    io.poll();
  }
};

TEST(BodyAdmission, RoomGrowsWithWhatCameDoublingAtAStepUpToTheLimit) {
  Fixture f;
  f.admission->begin(70, false);
  EXPECT_EQ(f.admission->held(), 0u) << "nothing held before a byte comes";
  struct Step {
    std::size_t arrived;
    std::size_t held;
  };
  for (const Step& step :
       {Step{3, 3}, Step{4, 6}, Step{6, 6}, Step{20, 20}, Step{25, 40}, Step{41, 70}, Step{90, 70}}) {
    SCOPED_TRACE(step.arrived);
    f.ask(step.arrived);
    f.settle();
    EXPECT_EQ(f.told, std::optional<bool>(true));
    EXPECT_EQ(f.admission->held(), step.held);
    EXPECT_EQ(f.budget.bodies_held(), step.held);
  }
  MemoryBudget::Hold taken = f.admission->take();
  EXPECT_EQ(taken.bytes(), 70u) << "handed over with the body";
  EXPECT_EQ(f.admission->held(), 0u);
  taken.release();
  EXPECT_EQ(f.budget.bodies_held(), 0u);
}

TEST(BodyAdmission, ABodyWaitsForRoomUntilItComesOrTheDeadlinePasses) {
  struct Case {
    const char* what;
    bool small;
    bool room_comes;
  };
  for (const Case& c : {Case{"room comes", false, true}, Case{"the deadline passes", false, false},
                        Case{"a small one waits for the reserve", true, true}}) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Others hold the large part, and the reserve too when the body is small.
    auto large = f.budget.take_or_wait(80, false, nullptr, {});
    std::optional<MemoryBudget::Hold> small;
    if (c.small) small = f.budget.take_or_wait(20, true, nullptr, {});
    f.admission->begin(c.small ? 10 : 50, c.small);
    f.ask(5, c.room_comes ? Clock::now() + 1h : Clock::now() + 5ms);
    if (c.room_comes) {
      f.settle();
      EXPECT_FALSE(f.told) << "told before room came";
      (c.small ? small : large)->release();
      f.settle();
      EXPECT_EQ(f.told, std::optional<bool>(true));
      EXPECT_EQ(f.admission->held(), 5u);
    } else {
      f.io.restart();
      f.io.run_one();  // the deadline
      EXPECT_EQ(f.told, std::optional<bool>(false));
      EXPECT_EQ(f.admission->held(), 0u);
      EXPECT_FALSE(f.budget.withdraw(f.admission.get())) << "still waiting in the budget";
    }
  }
}

TEST(BodyAdmission, ABodyThatEndsWhileItWaitsIsNeverToldAndHoldsNothing) {
  Fixture f;
  auto large = f.budget.take_or_wait(80, false, nullptr, {});
  f.admission->begin(50, false);
  f.ask(30);
  f.settle();
  f.admission->end();
  large->release();  // room the withdrawn wait would have had
  f.io.restart();
  f.io.run();
  EXPECT_FALSE(f.told);
  EXPECT_EQ(f.budget.bodies_held(), 0u);

  // A grant on its way when the body ends goes back with it; the next body starts afresh.
  auto again = f.budget.take_or_wait(80, false, nullptr, {});
  f.admission->begin(50, false);
  f.ask(30);
  f.settle();
  again->release();  // granted, posted, not yet run
  f.admission->begin(50, false);
  f.io.restart();
  f.io.run();
  EXPECT_FALSE(f.told);
  EXPECT_EQ(f.admission->held(), 0u);
  EXPECT_EQ(f.budget.bodies_held(), 0u);
  f.ask(10);
  f.settle();
  EXPECT_EQ(f.told, std::optional<bool>(true));
  EXPECT_EQ(f.admission->held(), 10u);
}

}  // namespace
}  // namespace quenra::devserver

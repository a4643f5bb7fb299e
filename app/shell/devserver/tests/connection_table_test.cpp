// The development server's connection table on its own: the count against the bound and the
// order in which connections make room.
#include "connection_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenra::devserver {
namespace {

using Standing = ConnectionTable::Standing;

// A connection as the table sees it: its standing its own, changed as a session's phase is.
class Connection : public ConnectionTable::Member, public std::enable_shared_from_this<Connection> {
 public:
  Connection(ConnectionTable& table, std::string n) : name(std::move(n)), table_(table) { table_.join(*this); }
  ~Connection() override { table_.leave(*this); }
  Standing standing() const noexcept override { return standing_; }
  std::shared_ptr<ConnectionTable::Member> share() noexcept override { return weak_from_this().lock(); }
  void close_to_make_room() override { closed = true; }

  void become(Standing standing) {
    if (standing == standing_) return;
    standing_ = standing;
    table_.moved(*this);
  }

  std::string name;
  bool closed = false;

 private:
  ConnectionTable& table_;
  Standing standing_ = Standing::busy;
};

std::string name_of(const std::shared_ptr<ConnectionTable::Member>& member) {
  return member ? static_cast<Connection&>(*member).name : "";
}

// Admits and makes `count` connections, named by their order.
std::vector<std::shared_ptr<Connection>> fill(ConnectionTable& table, std::size_t count) {
  std::vector<std::shared_ptr<Connection>> open;
  for (std::size_t i = 0; i < count; ++i) {
    std::shared_ptr<ConnectionTable::Member> none;
    EXPECT_TRUE(table.admit(none));
    EXPECT_FALSE(none);
    open.push_back(std::make_shared<Connection>(table, std::to_string(i)));
  }
  return open;
}

TEST(ConnectionTable, AtTheBoundClosedThenLingeringConnectionsMakeRoomFirstThenTheLongestWaiting) {
  struct Case {
    const char* what;
    std::vector<Standing> standings;  // of the open connections, in the order they took them
    const char* made_room;            // the name of the one chosen, or "" for none
  };
  const std::vector<Case> cases{
      {"all busy: the new one is refused", {Standing::busy, Standing::busy, Standing::busy}, ""},
      {"the longest waiting", {Standing::busy, Standing::waiting, Standing::waiting}, "1"},
      {"a lingering one before the longest waiting", {Standing::waiting, Standing::lingering, Standing::busy}, "1"},
      {"the longest lingering", {Standing::lingering, Standing::waiting, Standing::lingering}, "0"},
      {"a closed one before any lingering", {Standing::lingering, Standing::waiting, Standing::closed}, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionTable table(c.standings.size());
    const auto open = fill(table, c.standings.size());
    for (std::size_t i = 0; i < open.size(); ++i) open[i]->become(c.standings[i]);
    std::shared_ptr<ConnectionTable::Member> to_close;
    const bool admitted = table.admit(to_close);
    EXPECT_EQ(admitted, *c.made_room != '\0');
    EXPECT_EQ(name_of(to_close), c.made_room);
    EXPECT_EQ(table.open(), c.standings.size() + (admitted ? 1 : 0)) << "counted until it has left";
  }
}

// The order is that of the last change of standing, read from each connection as the table makes
// room: one whose request came whole and that waits again goes to the end; one whose standing
// has not changed keeps its place; one chosen is not chosen again; one that leaves makes room.
TEST(ConnectionTable, TheOrderIsThatOfTheLastChangeOfStanding) {
  ConnectionTable table(3);
  auto open = fill(table, 3);
  for (const auto& connection : open) connection->become(Standing::waiting);
  open[0]->become(Standing::busy);     // its request came whole
  open[0]->become(Standing::waiting);  // and it waits for the next
  open[1]->become(Standing::waiting);  // goes on waiting: its place is kept
  open[2].reset();                     // leaves
  std::shared_ptr<ConnectionTable::Member> to_close;
  ASSERT_TRUE(table.admit(to_close));
  EXPECT_FALSE(to_close) << "one left: there is room";
  ASSERT_TRUE(table.admit(to_close));
  EXPECT_EQ(name_of(to_close), "1");
  to_close.reset();
  ASSERT_TRUE(table.admit(to_close));
  EXPECT_EQ(name_of(to_close), "0");
  to_close.reset();
  EXPECT_FALSE(table.admit(to_close)) << "each was chosen once";
  EXPECT_EQ(table.open(), 5u) << "counted until they leave";
}

TEST(ConnectionTable, AConnectionWhoseLastOwnerIsGoneIsPassedOver) {
  ConnectionTable table(2);
  std::shared_ptr<ConnectionTable::Member> none;
  ASSERT_TRUE(table.admit(none));
  ASSERT_TRUE(table.admit(none));
  // Owned by no one: as a connection whose destructor runs on another thread, not yet left.
  Connection gone(table, "gone");
  auto kept = std::make_shared<Connection>(table, "kept");
  gone.become(Standing::lingering);
  kept->become(Standing::waiting);
  std::shared_ptr<ConnectionTable::Member> to_close;
  ASSERT_TRUE(table.admit(to_close));
  EXPECT_EQ(name_of(to_close), "kept");
}

// Connections leave on other threads (a session's destructor may run on a call thread) while
// the table makes room and standings change on this one.
TEST(ConnectionTable, ConnectionsLeaveOnOtherThreadsWhileTheTableMakesRoom) {
  constexpr std::size_t kBound = 8;
  constexpr int kRounds = 200;
  ConnectionTable table(kBound);
  auto open = fill(table, kBound);
  std::atomic<bool> done{false};
  std::vector<std::shared_ptr<Connection>> handed;
  std::mutex handed_mutex;
  std::thread leaving([&] {
    for (;;) {
      std::shared_ptr<Connection> last;
      {
        std::lock_guard lock(handed_mutex);
        if (handed.empty() && done.load()) return;
        if (handed.empty()) continue;
        last = std::move(handed.back());
        handed.pop_back();
      }
      last.reset();  // its destructor leaves here
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& connection : open) {
      connection->become(round % 2 == 0 ? Standing::waiting : Standing::lingering);
    }
    std::shared_ptr<ConnectionTable::Member> to_close;
    if (!table.admit(to_close)) continue;  // the ones chosen before have not all left yet
    if (to_close) {
      to_close->close_to_make_room();
      std::erase_if(open, [&](const auto& connection) { return connection.get() == to_close.get(); });
      to_close.reset();
    }
    open.push_back(std::make_shared<Connection>(table, std::to_string(round)));
    // The one made first goes to the other thread, to leave there.
    std::lock_guard lock(handed_mutex);
    handed.push_back(std::move(open.front()));
    open.erase(open.begin());
  }
  done.store(true);
  leaving.join();
  EXPECT_EQ(table.open(), open.size());
}

}  // namespace
}  // namespace quenra::devserver

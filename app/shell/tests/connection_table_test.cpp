// The development server's connection table on its own: the count against the bound and the
// order in which connections make room.
#include "connection_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quenra {
namespace {

using Standing = ConnectionTable::Standing;

struct Connection : ConnectionTable::Member {
  explicit Connection(std::string n) : name(std::move(n)) {}
  void close_to_make_room() override { closed = true; }
  std::string name;
  bool closed = false;
};

TEST(ConnectionTable, AtTheBoundLingeringConnectionsMakeRoomFirstThenTheLongestWaiting) {
  struct Case {
    const char* what;
    std::vector<Standing> standings;  // of the open connections, in the order they were set
    const char* made_room;            // the name of the one taken off, or "" for none
  };
  const std::vector<Case> cases{
      {"all busy: the new one is refused", {Standing::busy, Standing::busy, Standing::busy}, ""},
      {"the longest waiting", {Standing::busy, Standing::waiting, Standing::waiting}, "1"},
      {"a lingering one before the longest waiting", {Standing::waiting, Standing::lingering, Standing::busy}, "1"},
      {"the longest lingering", {Standing::lingering, Standing::waiting, Standing::lingering}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionTable table(c.standings.size());
    std::vector<std::shared_ptr<Connection>> open;
    for (std::size_t i = 0; i < c.standings.size(); ++i) {
      std::shared_ptr<ConnectionTable::Member> none;
      ASSERT_TRUE(table.admit(none));
      ASSERT_FALSE(none);
      open.push_back(std::make_shared<Connection>(std::to_string(i)));
      table.set(open.back(), c.standings[i]);
    }
    std::shared_ptr<ConnectionTable::Member> to_close;
    const bool admitted = table.admit(to_close);
    EXPECT_EQ(admitted, *c.made_room != '\0');
    if (!admitted) {
      EXPECT_EQ(table.open(), c.standings.size());
      continue;
    }
    ASSERT_TRUE(to_close);
    EXPECT_EQ(static_cast<Connection&>(*to_close).name, c.made_room);
    EXPECT_EQ(table.open(), c.standings.size() + 1) << "counted until it has closed";
  }
}

TEST(ConnectionTable, AConnectionThatWaitsAfreshGoesToTheEndAndOneThatLeavesIsOffEveryList) {
  ConnectionTable table(3);
  std::vector<std::shared_ptr<Connection>> open;
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<ConnectionTable::Member> none;
    ASSERT_TRUE(table.admit(none));
    open.push_back(std::make_shared<Connection>(std::to_string(i)));
    table.set(open.back(), Standing::waiting);
  }
  table.set(open[0], Standing::busy);     // its request came whole
  table.set(open[0], Standing::waiting);  // and it waits for the next
  table.set(open[1], Standing::waiting);  // waits afresh as well
  table.leave(*open[2]);
  open[2].reset();
  std::shared_ptr<ConnectionTable::Member> to_close;
  ASSERT_TRUE(table.admit(to_close));
  EXPECT_FALSE(to_close) << "one left: there is room";
  ASSERT_TRUE(table.admit(to_close));
  ASSERT_TRUE(to_close);
  EXPECT_EQ(static_cast<Connection&>(*to_close).name, "0");
  to_close.reset();
  ASSERT_TRUE(table.admit(to_close));
  EXPECT_EQ(static_cast<Connection&>(*to_close).name, "1");
}

TEST(ConnectionTable, AConnectionGoneWithoutLeavingIsPassedOver) {
  ConnectionTable table(2);
  std::shared_ptr<ConnectionTable::Member> none;
  ASSERT_TRUE(table.admit(none));
  ASSERT_TRUE(table.admit(none));
  auto gone = std::make_shared<Connection>("gone");
  auto kept = std::make_shared<Connection>("kept");
  table.set(gone, Standing::lingering);
  table.set(kept, Standing::waiting);
  gone.reset();  // its destructor has not yet left (it runs on another thread)
  std::shared_ptr<ConnectionTable::Member> to_close;
  ASSERT_TRUE(table.admit(to_close));
  ASSERT_TRUE(to_close);
  EXPECT_EQ(static_cast<Connection&>(*to_close).name, "kept");
}

}  // namespace
}  // namespace quenra

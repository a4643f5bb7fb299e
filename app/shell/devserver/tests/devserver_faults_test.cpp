// The development server when memory runs out on its own threads: its io thread's allocations
// fail one by one through real requests and replies, or all at once while a connection comes,
// and a call's thread finds none left. Each failure costs its own connection at most (a 503 with
// the out-of-memory text, or a close); the server goes on accepting, and the next call is
// answered exactly. This binary's heap can be told to fail (quenra/testing/counting_heap.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "faulted_server.h"
#include "packed_files.h"
#include "quenra/commands/invoke.h"
#include "quenra/devserver/devserver.h"
#include "quenra/devserver/limits.h"
#include "quenra/shell/memory_reserve.h"
#include "quenra/testing/counting_heap.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/temp_store.h"

namespace quenra::devserver {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::HttpReply;

constexpr std::string_view kPage = "<!doctype html><title>Quenra</title>";
constexpr std::string_view kNeutralCalibration =
    R"({"area_scale":1.0,"bleed_coeff_scale":1.0,"discharge_coeff_scale":1.0,"stack_lift_offset_pa":0.0})";

// A vehicle whose notes make its body some hundred KiB: read in many steps, each counted first.
std::string long_vehicle_json() {
  std::string vehicle = testing::vehicle_json("veh-1");
  const std::string empty_notes = R"("notes":"")";
  vehicle.replace(vehicle.find(empty_notes), empty_notes.size(), R"("notes":")" + std::string(300000, 'n') + "\"");
  return vehicle;
}

// The real command handler on a store of its own, behind a server on a free port whose io
// thread (the one that runs it) is marked for the heap's faults, or the threads that run the
// calls (faulted_server.h).
class DevServerFaultsTest : public ::testing::Test {
 protected:
  void start(testing::Faulted faulted = testing::Faulted::io_thread) {
    state_.reset(new DbState{{}, testing::open_store(dir_)});
    const CommandAnswer saved = invoke_handler(state_.get(), "save_vehicle", "{\"vehicle\":" + vehicle_ + "}");
    ASSERT_TRUE(saved.ok) << saved.text;
    const CommandAnswer read = invoke_handler(state_.get(), "get_vehicle", R"({"id":"veh-1"})");
    ASSERT_TRUE(read.ok) << read.text;
    stored_vehicle_ = read.text;

    AssetTable table;
    table.add("/index.html", files_.pack(kPage));
    ASSERT_EQ(server_.start(state_.get(), std::move(table), faulted), "");
    port_ = server_.port();
  }

  // A request on a connection of its own, which the client closes once it has the reply (or
  // none); then the server is waited for until it has closed its end too, so that nothing of
  // this exchange is left to run.
  std::optional<HttpReply> exchange(std::string_view method, std::string_view target, std::string_view body,
                                    testing::HeaderList headers = {}) {
    std::optional<HttpReply> reply;
    int client_port = 0;
    {
      HttpConnection connection(port_);
      client_port = connection.local_port();
      headers.emplace_back("Connection", "close");
      reply = connection.call(method, target, body, headers);
    }
    EXPECT_TRUE(testing::eventually_every(
        1ms, [&] { return !testing::server_end_open(port_, client_port); }, 30s))
        << "the server kept the connection open";
    return reply;
  }

  // The next call, once nothing fails: answered exactly.
  void expect_the_next_call_answered() {
    const auto next = HttpConnection(port_).call("POST", "/ipc/get_vehicle", R"({"id":"veh-1"})");
    ASSERT_TRUE(next) << "the next call was not answered";
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, stored_vehicle_);
  }

  testing::TempDir dir_;
  std::unique_ptr<DbState> state_;
  const std::string vehicle_ = long_vehicle_json();
  std::string stored_vehicle_;
  testing::PackedFiles files_;
  testing::FaultedServer server_;  // stopped before the store goes
  int port_ = 0;
};

// Each allocation the io thread makes for one exchange fails in turn, from the accept to the
// reply written and the connection closed: the accept, the session and its body's room, the
// parser and its buffer, the timers, the call handed to a call thread, the reply's headers and
// body. The request is answered as it would be, or refused 503 for want of memory, or its
// connection closed; never answered otherwise, never left hanging; and the next call is
// answered exactly. Where a refusal can still be written it is: a part of the head the parser
// found no memory for (its target, a field), a step of the body's room, and on the command path
// whatever failed from the head's parse to the handler's answer (the parser's buffer, the head's
// checks, the body's reads, the call made and handed to a call thread); "closed" is left for the
// reply itself, and for what came before the request was read. The first two are known by their
// size: a target and fields of the test's own length (four, so that one is met however the count
// shifts as Asio reuses its blocks), and a body's string past what the read buffer may hold. A
// call is under way when one of those parts came before the failure, and the handler had not
// answered by then.
TEST_F(DevServerFaultsTest, EachAllocationOfTheIoThreadMayFailAndTheNextCallIsAnsweredExactly) {
  start();
  constexpr std::size_t kNote = 3000;
  // Notes of the test's length: three, or for a long head (past what the connection's own buffer
  // holds, read in several steps) twenty-four.
  const auto notes = [](std::size_t count) {
    testing::HeaderList noted;
    for (std::size_t i = 1; i <= count; ++i) noted.emplace_back("X-Note-" + std::to_string(i), std::string(kNote, 'n'));
    return noted;
  };
  const auto a_head_part = [](std::size_t failed) { return failed >= kNote && failed < kNote + 256; };
  // A query that makes the target as long as a note (the parser keeps it with a byte before it).
  const auto padded = [](std::string target) { return target + "?" + std::string(kNote + 100 - target.size(), 'q'); };
  // The most the server's read buffer holds while a body comes: a larger block is the body's own.
  const auto a_body_step = [](std::size_t failed) { return failed > kLimits.body_buffer; };
  testing::watch_marked_sizes(kNote, kNote + 256);
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    std::string body;
    HttpReply answer;
    std::string out_of_memory;  // the 503's body
    bool long_body = false;     // one whose string grows past the read buffer
    bool long_head = false;
  };
  const std::string ipc_out_of_memory = "\"command refused: the server is out of memory\"";
  const Case cases[] = {
      {"a command call, run on a call thread",
       "POST",
       padded("/ipc/get_vehicle"),
       R"({"id":"veh-1"})",
       {200, {}, stored_vehicle_},
       ipc_out_of_memory},
      {"a long head, read in steps",
       "POST",
       padded("/ipc/get_vehicle"),
       R"({"id":"veh-1"})",
       {200, {}, stored_vehicle_},
       ipc_out_of_memory,
       false,
       true},
      {"a long body, read in steps",
       "POST",
       padded("/ipc/save_vehicle"),
       "{\"vehicle\":" + vehicle_ + "}",
       {200, {}, "null"},
       ipc_out_of_memory,
       true},
      {"a call that takes no state, answered on the io thread",
       "POST",
       padded("/ipc/identity_calibration"),
       "{}",
       {200, {}, std::string(kNeutralCalibration)},
       ipc_out_of_memory},
      {"the page", "GET", padded("/"), "", {200, {}, std::string(kPage)}, "the server is out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::HeaderList noted = notes(c.long_head ? 24 : 3);
    // A clean exchange first: what the io thread does for it is then known to work.
    const auto clean = exchange(c.method, c.target, c.body, noted);
    ASSERT_TRUE(clean);
    ASSERT_EQ(clean->status, c.answer.status);
    ASSERT_EQ(clean->body, c.answer.body);
    std::size_t nth = 1;
    std::size_t head_parts_failed = 0;
    std::size_t body_steps_failed = 0;
    std::size_t calls_failed = 0;
    for (;; ++nth) {
      SCOPED_TRACE("allocation " + std::to_string(nth));
      std::size_t failures = 0;
      std::size_t watched = 0;
      std::size_t answered = 0;
      std::optional<HttpReply> reply;
      // How many blocks an exchange asks for varies with how its bytes arrive (a read may take
      // more of the body at once on a loaded machine), so one that asked for fewer than `nth` is
      // tried twice more before every block is taken as tried.
      for (int attempt = 0; attempt < 3; ++attempt) {
        failures = testing::marked_failures();
        watched = testing::watched_marked();
        answered = server_.answered();
        testing::fail_marked(nth);
        reply = exchange(c.method, c.target, c.body, noted);
        testing::lift_marked_faults();
        if (testing::marked_failures() != failures) break;
      }
      if (testing::marked_failures() == failures) break;  // the exchanges made fewer: all were tried
      const std::size_t failed = testing::last_marked_failure_size();
      // A call under way: its head was being parsed (a part of the test's length came before the
      // failure), and the handler had not answered it yet (it never ran, or ran after the failure).
      const bool head_parsed = testing::watched_before_last_marked_failure() > watched;
      const bool unanswered = server_.answered() == answered || server_.failures_at_last_answer() > failures;
      const bool call_under_way = c.target.starts_with("/ipc/") && head_parsed && unanswered;
      if (a_head_part(failed) || a_body_step(failed)) {
        ++(a_head_part(failed) ? head_parts_failed : body_steps_failed);
        ASSERT_TRUE(reply) << "closed without the refusal, a block of " << failed << " bytes failing";
        EXPECT_EQ(reply->status, 503) << "a block of " << failed << " bytes failing";
        EXPECT_EQ(reply->body, c.out_of_memory) << "a block of " << failed << " bytes failing";
      } else if (reply || call_under_way) {
        calls_failed += call_under_way ? 1 : 0;
        ASSERT_TRUE(reply) << "closed while its call was under way, a block of " << failed << " bytes failing";
        const bool answered_exactly = reply->status == c.answer.status && reply->body == c.answer.body;
        const bool refused = reply->status == 503 && reply->body == c.out_of_memory;
        EXPECT_TRUE(answered_exactly || refused) << reply->status << " " << reply->body.substr(0, 200);
      }
      ASSERT_NO_FATAL_FAILURE(expect_the_next_call_answered());
    }
    EXPECT_GT(nth, 10u) << "the io thread allocated less than expected";
    EXPECT_GT(head_parts_failed, 0u) << "no part of the head of the test's length was among the failures";
    if (c.long_body) {
      EXPECT_GT(body_steps_failed, 0u) << "no step of the body's room was among the failures";
    }
    if (c.target.starts_with("/ipc/")) {
      EXPECT_GT(calls_failed, 0u) << "no failure came while the call was under way";
    }
  }
}

// A connection's handler that runs out of memory ends that connection at once, whatever else
// of it still waits. Each allocation of the io thread fails in turn through a page served and the
// connection left to linger, its client still there: whatever failed, once the io thread has
// answered the next call the connection reads what its client sends on, or is closed. One whose
// wait for those bytes found no memory while its quiet timer was armed is not left open, unread.
TEST_F(DevServerFaultsTest, AHandlerThatRunsOutOfMemoryEndsItsConnectionAtOnce) {
  start();
  std::size_t nth = 1;
  for (;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    const std::size_t failures = testing::marked_failures();
    testing::fail_marked(nth);
    HttpConnection client(port_);
    const int client_port = client.local_port();
    const auto reply = client.call("GET", "/", "", {{"Connection", "close"}});
    if (reply) {
      EXPECT_TRUE(reply->status == 200 || reply->status == 503) << reply->status;
      // Done with the reply, the server lingers (or has closed); what comes next is dropped.
      ASSERT_TRUE(testing::eventually_every(
          1ms, [&] { return client.closed_by_server(); }, 30s));
    }
    client.send("x");
    // The server's end holds nothing unread, or is closed (once closed it has no inode).
    const auto read_or_closed = [&] {
      const auto rows = testing::tcp_rows();
      return std::none_of(rows.begin(), rows.end(), [&](const testing::TcpRow& row) {
        return row.local_port == port_ && row.remote_port == client_port && row.inode != "0" && row.unread != 0;
      });
    };
    ASSERT_TRUE(testing::eventually_every(
        1ms, [&] { return read_or_closed() || testing::marked_failures() > failures; }, 30s));
    testing::lift_marked_faults();
    if (testing::marked_failures() == failures) break;  // the exchange made fewer: all were tried
    ASSERT_NO_FATAL_FAILURE(expect_the_next_call_answered());
    EXPECT_TRUE(read_or_closed()) << "left open, and not reading, after a block of "
                                  << testing::last_marked_failure_size() << " bytes failed";
  }
  EXPECT_GT(nth, 10u) << "the io thread allocated less than expected";
}

// A lingering connection whose wait for what its client still sends finds no memory, while its
// quiet timer is armed already, is closed at once, not left open for that timer to end. Many
// connections linger, and their clients send on at once, round after round, so that their waits
// are armed again side by side, in blocks of their own; each of the first allocations of the io
// thread in turn fails as they do. Whatever failed, once the io thread has answered the next
// call, every one of them has read what its client sent since, or is closed.
TEST_F(DevServerFaultsTest, ALingeringConnectionWhoseWaitFindsNoMemoryIsClosedAtOnce) {
  start();
  constexpr std::size_t kLingering = 16;
  constexpr int kRounds = 20;        // of sends, until one allocation failed
  constexpr std::size_t kTried = 8;  // allocations, each in a run of its own
  const auto read_or_closed = [&](const std::vector<int>& client_ports) {
    const auto rows = testing::tcp_rows();
    return std::none_of(rows.begin(), rows.end(), [&](const testing::TcpRow& row) {
      return row.local_port == port_ && row.inode != "0" && row.unread != 0 &&
             std::find(client_ports.begin(), client_ports.end(), row.remote_port) != client_ports.end();
    });
  };
  std::size_t failed_runs = 0;
  for (std::size_t nth = 1; nth <= kTried; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    std::vector<std::unique_ptr<HttpConnection>> clients;
    std::vector<int> client_ports;
    for (std::size_t i = 0; i < kLingering; ++i) {
      clients.push_back(std::make_unique<HttpConnection>(port_));
      client_ports.push_back(clients.back()->local_port());
      const auto reply = clients.back()->call("GET", "/", "", {{"Connection", "close"}});
      ASSERT_TRUE(reply);
      ASSERT_EQ(reply->status, 200);
      ASSERT_TRUE(testing::eventually_every(
          1ms, [&] { return clients.back()->closed_by_server(); }, 30s))
          << "it does not linger";
    }
    const auto send_all = [&](std::string_view bytes) {
      for (const auto& client : clients) client->send(bytes);  // to one closed, in vain
    };
    const std::size_t failures = testing::marked_failures();
    testing::fail_marked(nth);
    // Each round once the one before was read: each wait armed again after it has then been
    // made, or has failed.
    for (int round = 0; round < kRounds && testing::marked_failures() == failures; ++round) {
      send_all("x");
      ASSERT_TRUE(testing::eventually_every(
          1ms, [&] { return testing::marked_failures() > failures || read_or_closed(client_ports); }, 30s));
    }
    testing::lift_marked_faults();
    if (testing::marked_failures() == failures) break;  // they made fewer: all were tried
    ++failed_runs;
    ASSERT_NO_FATAL_FAILURE(expect_the_next_call_answered());
    send_all("y");
    ASSERT_NO_FATAL_FAILURE(expect_the_next_call_answered());
    EXPECT_TRUE(read_or_closed(client_ports)) << "one left open, and not reading, after a block of "
                                              << testing::last_marked_failure_size() << " bytes failed";
  }
  EXPECT_GT(failed_runs, 0u) << "the waits armed again allocated nothing";
}

// Every allocation of the io thread fails while a connection comes: the server can neither take
// it nor arm its accept again. Once memory is back the accept is armed again, and the next
// connection is answered.
TEST_F(DevServerFaultsTest, TheAcceptIsArmedAgainAfterEveryAllocationFailedAsItCame) {
  start();
  // Answered: the accept is armed again (its handler arms it before the connection it took reads).
  ASSERT_NO_FATAL_FAILURE(expect_the_next_call_answered());
  const std::size_t failures = testing::marked_failures();
  testing::fail_every_marked();
  EXPECT_FALSE(HttpConnection(port_).call("POST", "/ipc/identity_calibration", "{}")) << "taken without memory";
  // The first failure is the connection's (its socket or its session), the second the accept's
  // re-arm, tried again as the loop goes on.
  ASSERT_TRUE(testing::eventually_every(
      1ms, [&] { return testing::marked_failures() >= failures + 3; }, 30s));
  testing::lift_marked_faults();
  const auto next = HttpConnection(port_).call("POST", "/ipc/identity_calibration", "{}");
  ASSERT_TRUE(next) << "the accept was not armed again";
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, kNeutralCalibration);
  ASSERT_NO_FATAL_FAILURE(expect_the_next_call_answered());
}

// A call whose thread finds no memory at all, from the command's name to its answer: it is
// still answered, 503 with the out-of-memory text (made before the call was queued, and handed
// to the io thread in memory set aside for it), and the next call is answered exactly.
TEST_F(DevServerFaultsTest, ACallWhoseThreadHasNoMemoryLeftIsAnswered503) {
  start(testing::Faulted::call_thread);
  testing::fail_every_marked();
  const auto refused = exchange("POST", "/ipc/get_vehicle", R"({"id":"veh-1"})");
  testing::lift_marked_faults();
  ASSERT_TRUE(refused) << "the call was not answered";
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "\"command refused: the server is out of memory\"");
  EXPECT_GT(testing::marked_failures(), 0u);
  ASSERT_NO_FATAL_FAILURE(expect_the_next_call_answered());
}

// Whether the process holds its memory reserve, asked of the handler that gives it back: it
// returns when it had one to give, and throws when not. Held again after.
bool reserve_held() {
  bool held = true;
  try {
    std::get_new_handler()();
  } catch (const std::bad_alloc&) {
    held = false;
  }
  rearm_memory_reserve();
  return held;
}

// The io thread's allocations fail as operator new's do when memory runs out, with the process's
// memory reserve installed: the first try of a block gives the reserve back, and its second try
// fails too, which throws. Each allocation of a page's exchange fails so in turn: whatever failed,
// once the exchange is over and the page has been served again (no call, whose end takes the
// reserve again, runs), the reserve is held again for the next failure.
TEST_F(DevServerFaultsTest, TheReserveGivenBackForAFailureOfTheIoThreadIsTakenAgain) {
  install_memory_reserve(kDefaultMemoryReserveBytes);
  start();
  // Set for this test alone, also when an assertion ends it early.
  struct ThroughNewHandler {
    ThroughNewHandler() { testing::fail_marked_through_new_handler(true); }
    ~ThroughNewHandler() { testing::fail_marked_through_new_handler(false); }
  } through_new_handler;
  const auto page_served = [&] {
    const auto page = exchange("GET", "/", "");
    return page && page->status == 200 && page->body == kPage;
  };
  ASSERT_TRUE(page_served());
  ASSERT_TRUE(reserve_held());
  std::size_t nth = 1;
  std::vector<std::size_t> not_taken_again;
  for (;; ++nth) {
    const std::size_t failures = testing::marked_failures();
    testing::fail_marked(nth, 2);
    exchange("GET", "/", "");
    testing::lift_marked_faults();
    if (testing::marked_failures() == failures) break;  // the exchange made fewer: all were tried
    EXPECT_TRUE(page_served()) << "allocation " << nth;
    if (!reserve_held()) not_taken_again.push_back(nth);
  }
  EXPECT_GT(nth, 10u) << "the io thread allocated less than expected";
  EXPECT_TRUE(not_taken_again.empty()) << "not taken again after allocation "
                                       << ::testing::PrintToString(not_taken_again);
}

}  // namespace
}  // namespace quenra::devserver

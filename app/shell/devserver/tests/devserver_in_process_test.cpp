// The development server's promises that show only inside it: a call is told when the server
// stops, the page's replies count against the replies' share, and large calls never run side by
// side. The server is made in this process, so that a test sees its budget and the calls that
// reach its command handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "memory_budget.h"
#include "packed_files.h"
#include "quenra/commands/invoke.h"
#include "quenra/devserver/limits.h"
#include "quenra/shell/ipc.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/repeated.h"
#include "quenra/testing/temp_store.h"
#include "server.h"

namespace quenra::devserver {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;

constexpr std::string_view kPage = "<!doctype html><title>Quenra</title>";

// The real command handler on a store of its own, behind a server on a free port; the calls that
// reach the handler are noted: how many run at once, large ones apart, and how each was answered.
// A large call may be held in the handler until the test lets it go.
class DevServerInProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.reset(new DbState{{}, testing::open_store(dir_)});
    AssetTable table;
    table.add("/index.html", files_.pack(kPage));
    context_ = build_context(std::move(table));
    server_ = std::make_unique<Server>(
        context_, Dispatcher([this](std::string_view command, std::string_view args,
                                    const CallLimits& limits) { return on_call(command, args, limits); },
                             command_facts));
    std::string error;
    ASSERT_TRUE(server_->bind(0, error)) << error;
    port_ = server_->port();
    std::promise<void> ready;
    loop_ = std::thread([this, &ready] { server_->run([&] { ready.set_value(); }); });
    ready.get_future().wait();
  }
  void TearDown() override {
    release_large_calls();
    stop();
  }
  // Tells the server to quit and waits until its loop and its calls have ended.
  void stop() {
    if (server_) server_->request_quit();
    if (loop_.joinable()) loop_.join();
  }

  // Large calls wait in the handler from now on, until `release_large_calls`.
  void hold_large_calls() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release_large_calls() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `seen` holds of what the handler has noted.
  template <class Seen>
  bool wait_until(Seen seen, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return seen(); });
  }

  std::string db_path() const { return dir_.file("quenra.sqlite").string(); }

  // Noted under `mutex_`.
  std::size_t calls_entered_ = 0;
  std::size_t large_entered_ = 0;
  std::size_t large_running_ = 0;
  std::size_t most_large_running_ = 0;
  std::vector<CommandAnswer> answers_;
  std::mutex mutex_;
  std::condition_variable changed_;

  testing::TempDir dir_;
  std::unique_ptr<DbState> state_;
  testing::PackedFiles files_;
  AppContext context_;
  std::unique_ptr<Server> server_;  // stopped before the store goes
  std::thread loop_;
  int port_ = 0;

 private:
  CommandAnswer on_call(std::string_view command, std::string_view args, const CallLimits& limits) {
    const bool large = args.size() > kLimits.large_call;
    {
      std::unique_lock lock(mutex_);
      ++calls_entered_;
      if (large) {
        ++large_entered_;
        most_large_running_ = std::max(most_large_running_, ++large_running_);
      }
      changed_.notify_all();
      if (large) changed_.wait(lock, [&] { return !holding_; });
    }
    CommandAnswer answer = invoke_handler(state_.get(), command, args, limits);
    {
      std::lock_guard lock(mutex_);
      if (large) --large_running_;
      answers_.push_back(answer);
    }
    changed_.notify_all();
    return answer;
  }

  bool holding_ = false;
};

// A call that waits for the database when the server is told to quit is told so at once: a
// save held by the file's lock, which another program keeps, gives up as stopping, well before
// its wait for the lock would have ended.
TEST_F(DevServerInProcessTest, ACallWaitingForTheDatabaseGivesUpWhenTheServerStops) {
  SQLite::Database other(db_path(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");
  HttpConnection saving(port_);
  const std::string args = "{\"vehicle\":" + testing::vehicle_json("held") + "}";
  ASSERT_TRUE(saving.send("POST /ipc/save_vehicle HTTP/1.1\r\nHost: " + saving.host() +
                          "\r\nContent-Length: " + std::to_string(args.size()) + "\r\n\r\n" + args));
  ASSERT_TRUE(wait_until([&] { return calls_entered_ == 1; })) << "the save never reached the handler";
  const auto told = std::chrono::steady_clock::now();
  stop();
  const auto stopped_after = std::chrono::steady_clock::now() - told;
  other.exec("ROLLBACK");
  std::lock_guard lock(mutex_);
  ASSERT_EQ(answers_.size(), 1u) << "the save never ended";
  EXPECT_EQ(call_refusal_text(answers_[0].refusal), call_refusal_text(CallRefusal::stopping)) << answers_[0].text;
  EXPECT_LT(stopped_after, kLimits.call_wait / 2)
      << std::chrono::duration_cast<std::chrono::milliseconds>(stopped_after).count() << " ms";
}

// The page's files take their room in the replies' share like every reply: while the share, its
// reserve for small replies and all, is held, the page is refused as busy, not written beside it;
// once room is back it is served.
TEST_F(DevServerInProcessTest, ThePageIsRefusedWhileTheRepliesShareIsFull) {
  std::vector<MemoryBudget::Hold> held;
  while (auto room = server_->budget().try_take_reply(kLimits.small_reply)) held.push_back(std::move(*room));
  while (auto room = server_->budget().try_take_reply(1)) held.push_back(std::move(*room));
  ASSERT_EQ(server_->budget().replies_held(), kLimits.replies);
  const auto busy = HttpConnection(port_).call("GET", "/");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->body, "the server is busy");
  EXPECT_EQ(server_->budget().replies_held(), kLimits.replies);

  held.clear();
  const auto page = HttpConnection(port_).call("GET", "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, kPage);
}

// A large call runs with no other large one beside it. While one is held in the handler, a second
// is read whole and queued, and a small call queued after it is answered; the second reaches the
// handler only once the first has returned.
TEST_F(DevServerInProcessTest, LargeCallsNeverRunSideBySide) {
  const std::string large_body =
      "{\"backup\":{\"version\":1,\"pistons\":[" + testing::repeated("{}", 2 * kLimits.large_call / 3) + "]}}";
  const auto send_large = [&](HttpConnection& connection) {
    return connection.send("POST /ipc/import_calibration HTTP/1.1\r\nHost: " + connection.host() +
                           "\r\nContent-Length: " + std::to_string(large_body.size()) + "\r\n\r\n" + large_body);
  };
  hold_large_calls();
  HttpConnection first(port_);
  ASSERT_TRUE(send_large(first));
  ASSERT_TRUE(wait_until([&] { return large_entered_ == 1; })) << "the first large call never reached the handler";
  HttpConnection second(port_);
  ASSERT_TRUE(send_large(second));
  // Read whole: the io thread queues a call in the step that reads its last bytes.
  ASSERT_TRUE(testing::eventually_every(
      1ms, [&] { return testing::has_read_all_of(getpid(), port_, second.local_port()); }, 30s));
  const auto small = HttpConnection(port_).call("POST", "/ipc/list_pistons", "{}");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200) << small->body;
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(large_entered_, 1u) << "the second large call ran beside the first";
  }
  release_large_calls();
  // The second runs once the first has returned; a machine loaded enough to hold it past its
  // wait for a thread refuses it as waited too long, as it should.
  bool second_ran = true;
  for (HttpConnection* connection : {&first, &second}) {
    const auto answered = connection->read_reply();
    ASSERT_TRUE(answered);
    if (connection == &second && answered->status == 503) {
      EXPECT_EQ(answered->body, json_quote(call_refusal_text(CallRefusal::waited_too_long)));
      second_ran = false;
      continue;
    }
    EXPECT_EQ(answered->status, 400) << answered->body.substr(0, 200);
  }
  std::lock_guard lock(mutex_);
  EXPECT_EQ(large_entered_, second_ran ? 2u : 1u);
  EXPECT_EQ(most_large_running_, 1u);
}

}  // namespace
}  // namespace quenra::devserver

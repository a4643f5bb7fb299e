// The development server's bounds on the whole, seen from outside the real program: the calls
// a locked database holds up, the bytes of a chunked body that are not body, the host a target
// names, the connection bound under a low limit on open files, and the one budget for bodies.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "quenra/commands/invoke.h"
#include "quenra/devserver/devserver.h"
#include "quenra/devserver/limits.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/repeated.h"
#include "quenra/testing/sanitizers.h"
#include "quenra/testing/temp_dir.h"

namespace quenra::devserver {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::HttpConnection;
using testing::HttpReply;
using testing::read_file;

const std::string kNeutral =
    R"({"area_scale":1.0,"bleed_coeff_scale":1.0,"discharge_coeff_scale":1.0,"stack_lift_offset_pa":0.0})";

// quenra-devserver on a free port, with a data directory of its own; it must still be there,
// and end cleanly, when the test is done with it.
class DevServerBoundsTest : public ::testing::Test {
 protected:
  // `max_files` lowers the limit on open files it starts with (soft and hard).
  void start(std::optional<int> max_files = std::nullopt) {
    std::vector<std::string> argv{QUENRA_DEVSERVER_PATH, "--port", "0"};
    if (max_files) {
      argv = {"/bin/sh", "-c", "ulimit -n " + std::to_string(*max_files) + " && exec \"$0\" --port 0",
              QUENRA_DEVSERVER_PATH};
    }
    child_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{{"XDG_DATA_HOME", home()}},
                                            tmp_.file("stdout.txt"), tmp_.file("stderr.txt"));
    ASSERT_TRUE(testing::eventually([&] { return listening_port() > 0 || !child_->running(); }, 30s));
    port_ = listening_port();
    ASSERT_GT(port_, 0) << read_file(tmp_.file("stderr.txt"));
  }
  void TearDown() override {
    if (!child_) return;
    EXPECT_TRUE(child_->running()) << "the server lives";
    child_->signal(SIGTERM);
    EXPECT_EQ(child_->wait_for(30s), 0) << read_file(tmp_.file("stderr.txt"));
  }

  std::string home() const { return tmp_.path().string(); }
  std::string database_path() const { return home() + "/com.corvane.quenra/quenra.sqlite"; }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }
  // The server's threads, from /proc.
  int threads() const {
    const std::string status = read_file("/proc/" + std::to_string(child_->pid()) + "/status");
    const std::size_t at = status.find("Threads:");
    return at == std::string::npos ? 0 : std::stoi(status.substr(at + 8));
  }

  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;

 private:
  int listening_port() const {
    const std::string out = read_file(tmp_.file("stdout.txt"));
    const std::string prefix = "Quenra devserver listening on http://127.0.0.1:";
    return out.rfind(prefix, 0) == 0 && out.find('\n') != std::string::npos ? std::stoi(out.substr(prefix.size())) : 0;
  }

  testing::TempDir tmp_;
};

// While another connection holds the database file's write lock, a burst of saves fills the
// call threads and their queue: each call beyond them is refused at once with a JSON error,
// no thread is made for any, and once the lock goes every queued call is answered.
TEST_F(DevServerBoundsTest, ABurstWhileTheDatabaseIsLockedGetsAStatusForEveryCall) {
  start();
  const int idle_threads = threads();
  SQLite::Database other(database_path(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");

  constexpr std::size_t kCalls = 200;
  constexpr std::size_t kTaken = kLimits.call_threads + kLimits.queued_calls;
  std::vector<std::unique_ptr<HttpConnection>> calls;
  for (std::size_t i = 0; i < kCalls; ++i) {
    calls.push_back(std::make_unique<HttpConnection>(port_));
    const std::string args = "{\"vehicle\":" + testing::vehicle_json("burst-" + std::to_string(i)) + "}";
    ASSERT_TRUE(calls.back()->send("POST /ipc/save_vehicle HTTP/1.1\r\nHost: " + own_host() +
                                   "\r\nContent-Length: " + std::to_string(args.size()) + "\r\n\r\n" + args))
        << i;
  }
  // The refusals come while the lock is held: none of the calls taken can end before it goes.
  std::vector<std::optional<HttpReply>> replies(kCalls);
  std::size_t refused = 0;
  int peak_threads = 0;
  const bool all_refused = testing::eventually_every(
      10ms,
      [&] {
        for (std::size_t i = 0; i < kCalls; ++i) {
          if (!replies[i] && calls[i]->readable_within(0ms)) {
            replies[i] = calls[i]->read_reply();
            if (!replies[i]) return true;  // reported below
            ++refused;
          }
        }
        peak_threads = std::max(peak_threads, threads());
        return refused >= kCalls - kTaken;
      },
      60s);
  other.exec("ROLLBACK");
  ASSERT_TRUE(all_refused) << refused << " refused";
  for (std::size_t i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    if (!replies[i]) continue;
    EXPECT_EQ(replies[i]->status, 503);
    EXPECT_EQ(replies[i]->body, R"("command refused: too many calls are waiting")");
    EXPECT_EQ(replies[i]->header("Content-Type"), "application/json");
  }
  EXPECT_EQ(refused, kCalls - kTaken);
  EXPECT_EQ(peak_threads, idle_threads) << "a thread was made for a call";

  std::size_t saved = 0;
  for (std::size_t i = 0; i < kCalls; ++i) {
    if (replies[i]) continue;
    SCOPED_TRACE(i);
    auto reply = calls[i]->read_reply();
    ASSERT_TRUE(reply);
    // The first may have waited out SQLite's busy timeout before the lock went.
    EXPECT_TRUE(reply->status == 200 || (reply->status == 400 && reply->body.starts_with("\""))) << reply->body;
    if (reply->status == 200) ++saved;
  }
  EXPECT_GE(saved, kTaken - kLimits.call_threads);
  auto after = HttpConnection(port_).call("POST", "/ipc/identity_calibration", "{}");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// What the parser keeps of a chunked body without using it, a chunk line with its extensions
// or the trailer section, is bounded: a client that never ends one is answered once it has
// passed the bound, not at its deadline, and the server goes on.
TEST_F(DevServerBoundsTest, AChunkLineOrTrailerSectionThatNeverEndsIsRefusedAtOnce) {
  start();
  struct Case {
    const char* what;
    std::string start;
    std::string endless;  // repeated after `start`
    int status;
    std::string body;
  };
  const std::string long_line = R"("command refused: a chunk line is longer than 64 KiB")";
  const Case cases[] = {
      {"a chunk extension", "2\r\n{}\r\n1;x=", "a", 400, long_line},
      {"the first chunk's size", "", "0", 400, long_line},
      {"the last chunk's extension", "0;x=", "b", 400, long_line},
      {"one endless trailer", "2\r\n{}\r\n0\r\nX-Trailer: ", "t", 413,
       R"("command refused: the trailers are larger than 64 KiB")"},
      {"trailer after trailer", "0\r\n", "X-T: t\r\n", 413,
       R"("command refused: the trailers are larger than 64 KiB")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection raw(port_);
    ASSERT_TRUE(raw.send("POST /ipc/identity_calibration HTTP/1.1\r\nHost: " + own_host() +
                         "\r\nTransfer-Encoding: chunked\r\n\r\n" + c.start));
    // Twice the bound: with no bound the server would wait for more until its deadline.
    std::string endless;
    while (endless.size() < 128 * 1024) endless += c.endless;
    ASSERT_TRUE(raw.send(endless));
    auto reply = raw.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(reply->header("Connection"), "close");
  }
  auto after = HttpConnection(port_).call("POST", "/ipc/identity_calibration", "{}");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, kNeutral);
}

// Every head is answered, whatever its size: a long one takes room of the budget for its
// buffer, one over the head limit and one with a field too large for the parser are refused,
// and the server goes on (TearDown checks it lives).
TEST_F(DevServerBoundsTest, HeadsOfEverySizeAreAnswered) {
  start();
  const auto fields = [](std::size_t count, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += "X-Padding-" + std::to_string(i) + ": " + std::string(size, 'p') + "\r\n";
    return text;
  };
  struct Case {
    const char* what;
    std::string fields;
    int status;
    std::string body;  // for a refusal
  };
  const Case cases[] = {
      {"short", fields(1, 100), 200, ""},
      {"900 KB in short fields", fields(900, 1000), 200, ""},
      {"one field of 70 KB", fields(1, 70000), 431, "a request header is larger than 64 KiB"},
      {"one field of 900 KB", fields(1, 900000), 431, "a request header is larger than 64 KiB"},
      {"2 MB in short fields", fields(2000, 1000), 431, "the request head is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* call :
         {"GET / HTTP/1.1\r\n", "POST /ipc/identity_calibration HTTP/1.1\r\nContent-Length: 2\r\n"}) {
      HttpConnection raw(port_);
      ASSERT_TRUE(raw.send(call + ("Host: " + own_host() + "\r\n") + c.fields + "\r\n" + (call[0] == 'P' ? "{}" : "")));
      auto reply = raw.read_reply();
      ASSERT_TRUE(reply) << call;
      EXPECT_EQ(reply->status, c.status) << call;
      if (c.status != 200) {
        // On an /ipc/ path the refusal is a JSON string, as the page's bridge reads it.
        const bool ipc = call[0] == 'P';
        EXPECT_EQ(reply->body, ipc ? "\"" + c.body + "\"" : c.body) << call;
        EXPECT_EQ(reply->header("Content-Type"), ipc ? "application/json" : "text/plain") << call;
      }
    }
  }
}

// A target in absolute form names the host it is for, in place of Host: only the server's own
// names are served, as for Host.
TEST_F(DevServerBoundsTest, AnAbsoluteTargetIsServedOnlyForTheServersOwnHost) {
  start();
  auto page = HttpConnection(port_).call("GET", "/");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  const std::string port = std::to_string(port_);
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "http://foreign.example/", 403, "unknown host"},
      {"GET", "http://foreign.example:" + port + "/", 403, "unknown host"},
      {"GET", "http://127.0.0.1:" + std::to_string(port_ == 1 ? 2 : port_ - 1) + "/", 403, "unknown host"},
      {"GET", "https://127.0.0.1:" + port + "/", 403, "unknown host"},
      {"GET", "http://user@127.0.0.1:" + port + "/", 403, "unknown host"},
      {"POST", "http://foreign.example/ipc/identity_calibration", 403, R"("unknown host")"},
      {"GET", "http://127.0.0.1:" + port + "/", 200, page->body},
      {"GET", "HTTP://localhost:" + port + "/vehicles?x=1", 200, page->body},
      {"GET", "http://127.0.0.1:" + port, 200, page->body},
      {"POST", "http://127.0.0.1:" + port + "/ipc/identity_calibration", 200, kNeutral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto reply = HttpConnection(port_).call(c.method, c.target, c.method == "POST" ? "{}" : "");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }
}

// Started with few open files, the server keeps fewer connections; at that bound a new one
// is served, and the connection that has waited longest without a whole request, idle or slow
// in its head, is the one closed for it.
TEST_F(DevServerBoundsTest, AtTheConnectionBoundTheLongestWaitingConnectionMakesRoom) {
  start(320);
  constexpr int kWaiting = 300;  // more than the bound the limit leaves
  std::vector<std::unique_ptr<HttpConnection>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(waiting.back()->connected()) << i;
    // Every other one is slow in its head; the rest have sent nothing.
    if (i % 2 == 1) {
      ASSERT_TRUE(waiting.back()->send("POST /ipc/identity_calibration HTTP/1.1\r\nHo"));
    }
  }
  // The ones closed, oldest first while they are the oldest.
  const auto oldest_closed = [&] {
    std::size_t n = 0;
    while (n < waiting.size() && waiting[n]->closed_by_server()) ++n;
    return n;
  };
  const auto all_closed = [&] {
    return static_cast<std::size_t>(
        std::count_if(waiting.begin(), waiting.end(), [](const auto& conn) { return conn->closed_by_server(); }));
  };
  ASSERT_TRUE(testing::eventually([&] { return oldest_closed() > 0; }, 30s)) << "nothing was closed at the bound";
  HttpConnection fresh(port_);
  auto reply = fresh.call("POST", "/ipc/identity_calibration", "{}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, kNeutral);
  EXPECT_TRUE(testing::eventually([&] { return oldest_closed() == all_closed(); }, 30s))
      << all_closed() << " closed, not the " << oldest_closed() << " oldest alone";
  EXPECT_GE(oldest_closed(), 2u) << "an idle one and a slow one";
  EXPECT_FALSE(waiting.back()->closed_by_server());
}

// The descriptors process `pid` has open, from /proc.
std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

// Connections that came to `port` and wait in its accept queue, not yet taken, from /proc.
std::size_t waiting_to_be_accepted(int port) {
  for (const testing::TcpRow& row : testing::tcp_rows()) {
    if (row.local_port == port && row.state == "0A") return row.unread;  // listening: its queue
  }
  return 0;
}

// Started with a limit of 200 open files, the server keeps fewer connections, and beside them
// the descriptors it needs of its own: held open by more clients than that bound, it still takes
// every connection that comes, a save from another one is answered at once (or refused, with
// nothing stored), and once the clients close, the next call is answered exactly.
TEST_F(DevServerBoundsTest, UnderALimitOf200OpenFilesTheServerServesWithFewerConnections) {
  constexpr std::size_t kFileLimit = 200;
  start(kFileLimit);
  const auto save = [this](const std::string& id) {
    return HttpConnection(port_).call("POST", "/ipc/save_vehicle", "{\"vehicle\":" + testing::vehicle_json(id) + "}");
  };
  auto connection = std::make_unique<HttpConnection>(port_);
  const auto first =
      connection->call("POST", "/ipc/save_vehicle", "{\"vehicle\":" + testing::vehicle_json("first") + "}");
  ASSERT_TRUE(first);  // the store's files are open from here on
  ASSERT_EQ(first->status, 200) << first->body;
  const int client_port = connection->local_port();
  connection.reset();
  // The server's end of that connection is none of its own.
  ASSERT_TRUE(testing::eventually([&] { return !testing::server_end_open(port_, client_port); }, 30s));
  // What it holds of its own, measured: the descriptors kept aside for it leave a margin.
  const std::size_t own = open_descriptors(child_->pid());
  EXPECT_LE(own + kLimits.own_files / 2, kLimits.own_files) << own << " descriptors of its own:" << [&] {
    std::string links;
    for (const std::string& link : testing::socket_links(child_->pid())) links += " " + link;
    return links;
  }();

  std::vector<std::unique_ptr<HttpConnection>> held;
  for (std::size_t i = 0; i < kFileLimit; ++i) {
    held.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(held.back()->connected()) << i;
  }
  // Taken at once, each in turn, the oldest closed for it at the bound: never so many open that
  // the server runs out of descriptors and leaves them waiting until deadlines close the others.
  std::size_t peak = 0;
  ASSERT_TRUE(testing::eventually_every(
      10ms,
      [&] {
        peak = std::max(peak, open_descriptors(child_->pid()));
        return waiting_to_be_accepted(port_) == 0;
      },
      30s))
      << waiting_to_be_accepted(port_) << " connections were never taken";
  EXPECT_LE(peak + kLimits.own_files - own, kFileLimit) << peak << " descriptors open at most";
  HttpConnection saving(port_);
  const std::string args = "{\"vehicle\":" + testing::vehicle_json("beside") + "}";
  ASSERT_TRUE(saving.send("POST /ipc/save_vehicle HTTP/1.1\r\nHost: " + own_host() +
                          "\r\nContent-Length: " + std::to_string(args.size()) + "\r\n\r\n" + args));
  ASSERT_TRUE(saving.readable_within(30s)) << "the save waits for the clients held open";
  auto saved = saving.read_reply();
  ASSERT_TRUE(saved) << "closed without an answer";
  EXPECT_TRUE(saved->status == 200 || saved->status >= 400) << saved->status;
  const auto still_open =
      std::count_if(held.begin(), held.end(), [](const auto& conn) { return !conn->closed_by_server(); });
  EXPECT_GE(still_open, static_cast<std::ptrdiff_t>(kFileLimit / 2)) << "the connections held were let go first";
  held.clear();

  auto listed = HttpConnection(port_).call("POST", "/ipc/get_vehicle", R"({"id":"beside"})");
  ASSERT_TRUE(listed);
  if (saved->status == 200) {
    EXPECT_EQ(saved->body, "null");
    EXPECT_EQ(listed->status, 200) << listed->body;
  } else {
    EXPECT_EQ(listed->status, 400) << "refused, yet stored: " << listed->body;
  }
  auto next = save("next");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200) << next->body;
  EXPECT_EQ(next->body, "null");
}

// A limit on open files too small for a single connection beside the server's own descriptors
// is told on standard error, and the start ends with status 1, before it listens.
TEST(DevServerFileLimit, ALimitTooSmallForOneConnectionEndsTheStartWithStatus1) {
  testing::TempDir tmp;
  ChildProcess child({"/bin/sh", "-c", "ulimit -n " + std::to_string(kLimits.own_files) + " && exec \"$0\" --port 0",
                      QUENRA_DEVSERVER_PATH},
                     {{"XDG_DATA_HOME", tmp.path().string()}}, tmp.file("stdout.txt"), tmp.file("stderr.txt"));
  EXPECT_EQ(child.wait_for(30s), 1);
  EXPECT_EQ(read_file(tmp.file("stderr.txt")), "quenra-devserver: a limit of " + std::to_string(kLimits.own_files) +
                                                   " open files leaves no room for a connection beside the " +
                                                   std::to_string(kLimits.own_files) +
                                                   " descriptors the server keeps for itself\n");
  EXPECT_EQ(read_file(tmp.file("stdout.txt")), "");
}

// Each command has the body bound its arguments need: a larger declared length is refused on
// the headers, and a chunked body once past the bound, each naming the command's own bound.
TEST_F(DevServerBoundsTest, EachCommandRefusesABodyOverItsOwnBound) {
  start();
  struct Case {
    const char* command;
    std::size_t bound;
    const char* named;
  };
  const Case cases[] = {
      {"list_vehicles", std::size_t{64} << 10, "64 KiB"},
      {"get_vehicle", std::size_t{1} << 20, "1 MiB"},
      {"import_calibration", kMaxCommandBodyBytes, "16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string refusal = std::string(R"("command refused: the arguments are larger than )") + c.named + "\"";
    HttpConnection declared(port_);
    ASSERT_TRUE(declared.send("POST /ipc/" + std::string(c.command) + " HTTP/1.1\r\nHost: " + own_host() +
                              "\r\nContent-Length: " + std::to_string(c.bound + 1) + "\r\n\r\n"));
    auto over = declared.read_reply();
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(over->body, refusal);

    HttpConnection chunked(port_);
    ASSERT_TRUE(chunked.send_chunked_head("POST", "/ipc/" + std::string(c.command)));
    bool sent = chunked.send_chunk(std::string(c.bound, ' '));
    sent = sent && chunked.send_chunk("x") && chunked.send_chunk("");
    ASSERT_TRUE(sent);
    auto cut = chunked.read_reply();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 413);
    EXPECT_EQ(cut->body, refusal);

    // At the bound exactly the body is read and the command answers it.
    auto at_bound =
        HttpConnection(port_).call("POST", "/ipc/" + std::string(c.command), "{}" + std::string(c.bound - 2, ' '));
    ASSERT_TRUE(at_bound);
    EXPECT_NE(at_bound->status, 413) << at_bound->body.substr(0, 200);
  }
}

// Sends `text` on each connection, all at once: the server reads them side by side, so no body
// waits for the others to be sent first while its own deadline runs.
bool send_side_by_side(const std::vector<std::unique_ptr<HttpConnection>>& connections, const std::string& text) {
  std::vector<char> sent(connections.size(), 0);
  {
    std::vector<std::jthread> senders;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      senders.emplace_back([&, i] { sent[i] = connections[i]->send(text) ? 1 : 0; });
    }
  }
  return std::all_of(sent.begin(), sent.end(), [](char ok) { return ok != 0; });
}

// The bodies held at once across all connections share one budget, each counted by the bytes
// that have come: once a body would pass it, it is not read (the client is not told to go on)
// until one of the others ends, while a small call passes it, and the page is still served.
TEST_F(DevServerBoundsTest, ABodyThatWouldPassTheBudgetWaitsUnreadForRoom) {
  start();
  const auto head = [this](std::size_t length) {
    return "POST /ipc/import_calibration HTTP/1.1\r\nHost: " + own_host() +
           "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  constexpr std::size_t kHeld = kMaxCommandBodyBytes - 4096;
  std::vector<std::unique_ptr<HttpConnection>> holders;
  for (std::size_t i = 0; i < kLimits.held_bytes / kMaxCommandBodyBytes; ++i) {
    SCOPED_TRACE(i);
    holders.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(holders.back()->send(head(kHeld)));
    auto go_on = holders.back()->read_reply();
    ASSERT_TRUE(go_on);
    ASSERT_EQ(go_on->status, 100);
  }
  ASSERT_TRUE(send_side_by_side(holders, std::string(kHeld - 1, ' ')));  // all but the last byte
  // Counted once their bytes have come: the server has read all they sent.
  for (const auto& holder : holders) {
    ASSERT_TRUE(testing::eventually_every(
        1ms, [&] { return testing::has_read_all_of(child_->pid(), port_, holder->local_port()); }, 60s));
  }
  HttpConnection waiter(port_);
  ASSERT_TRUE(waiter.send(head(kMaxCommandBodyBytes)));
  // The server has the waiter's head, and so has decided on it: its one io thread decides a head
  // as it reads it, before it serves the calls that come after. Had it let the body in, its
  // "100 Continue" would be on the way before the small call is answered.
  ASSERT_TRUE(testing::eventually_every(
      1ms, [&] { return testing::has_read_all_of(child_->pid(), port_, waiter.local_port()); }, 60s));
  auto small = HttpConnection(port_).call("POST", "/ipc/identity_calibration", "{}");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  auto page = HttpConnection(port_).call("GET", "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << "the bodies held keep the page from being served";
  EXPECT_FALSE(waiter.readable_within(0ms)) << "let in past the budget";

  holders.front().reset();  // its body ends unfinished, and gives its room back
  auto go_on = waiter.read_reply();
  ASSERT_TRUE(go_on);
  ASSERT_EQ(go_on->status, 100);
  ASSERT_TRUE(waiter.send("{}" + std::string(kMaxCommandBodyBytes - 2, ' ')));
  auto answered = waiter.read_reply();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 400) << "read whole and answered by the command";
  EXPECT_TRUE(answered->body.starts_with("\"")) << answered->body;
}

// A page's small calls always find room: beside large bodies that fill the budget with what
// they sent, others that declare 16 MiB and wait for room, and chunked ones that trickle, a
// call of a few KiB is answered at once.
TEST_F(DevServerBoundsTest, ASmallCallFindsRoomWhateverLargeBodiesHold) {
  start();
  const auto head = [this](std::size_t length) {
    return "POST /ipc/import_calibration HTTP/1.1\r\nHost: " + own_host() +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  // As many bodies as fill the budget, each sent but for its last byte, and counted once the
  // server has read all that came.
  std::vector<std::unique_ptr<HttpConnection>> large;
  for (std::size_t i = 0; i < kLimits.held_bytes / kMaxCommandBodyBytes; ++i) {
    large.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(large.back()->send(head(kMaxCommandBodyBytes)));
  }
  ASSERT_TRUE(send_side_by_side(large, std::string(kMaxCommandBodyBytes - 1, ' ')));
  for (const auto& conn : large) {
    ASSERT_TRUE(testing::eventually_every(
        1ms, [&] { return testing::has_read_all_of(child_->pid(), port_, conn->local_port()); }, 60s));
  }
  // Beside them, others wait for room: declared and unsent, or chunked and trickling.
  for (int i = 0; i < 8; ++i) {
    large.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(large.back()->send(head(kMaxCommandBodyBytes)));
    large.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(large.back()->send_chunked_head("POST", "/ipc/import_calibration"));
    ASSERT_TRUE(large.back()->send_chunk(std::string(1024, ' ')));
  }
  const std::string padded = "{" + std::string(4000, ' ') + "}";
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto small = HttpConnection(port_).call("POST", "/ipc/identity_calibration", padded);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    EXPECT_EQ(small->body, kNeutral);
  }
  EXPECT_TRUE(std::none_of(large.begin(), large.end(), [](const auto& conn) { return conn->readable_within(0ms); }))
      << "a large body was refused or answered: they did not fill the budget";
}

// Small bodies are counted by the bytes that have come as well: beside more connections than
// would fill the bodies' budget, reserve and all, were each counted the 64 KiB it declares, each
// having sent its head and nothing more, a page's calls with bodies are answered while every
// one of them still waits.
TEST_F(DevServerBoundsTest, SmallBodiesDeclaredAndNotSentHoldNoRoom) {
  constexpr std::size_t kDeclaredLength = kLimits.small_body;
  constexpr std::size_t kDeclared = 2700;  // x 64 KiB: past the bodies' 160 MiB
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 4352) {
    GTEST_SKIP() << "too few open files for the server's whole connection bound";
  }
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  start();
  const std::string head = "POST /ipc/save_vehicle HTTP/1.1\r\nHost: " + own_host() +
                           "\r\nContent-Length: " + std::to_string(kDeclaredLength) + "\r\n\r\n";
  std::vector<std::unique_ptr<HttpConnection>> declared;
  for (std::size_t i = 0; i < kDeclared; ++i) {
    declared.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(declared.back()->send(head)) << i;
  }
  ASSERT_TRUE(testing::eventually_every(
      10ms, [&] { return testing::has_read_all_of_every(child_->pid(), port_, kDeclared); }, 60s))
      << "the server has not read every head";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto listed = HttpConnection(port_).call("POST", "/ipc/list_vehicles", "{}");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200) << listed->body;
    const std::string id = "beside-" + std::to_string(i);
    auto saved =
        HttpConnection(port_).call("POST", "/ipc/save_vehicle", "{\"vehicle\":" + testing::vehicle_json(id) + "}");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
  }
  EXPECT_TRUE(std::none_of(declared.begin(), declared.end(), [](const auto& conn) {
    return conn->readable_within(0ms);
  })) << "a declared body was answered or closed: the calls waited for it";
}

// Started with few open files, the server keeps fewer connections; at that bound, when every
// connection lingers after a refusal with a client that goes on sending, the one lingering
// longest is closed for the new one, which is served.
TEST_F(DevServerBoundsTest, AtTheConnectionBoundALingeringConnectionMakesRoom) {
  start(320);
  // One slow in its head, older than every lingering one (its deadline is seconds away).
  HttpConnection slow(port_);
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHo"));
  constexpr int kLingering = 100;  // more than the bound the limit leaves
  std::vector<std::unique_ptr<HttpConnection>> lingering;
  for (int i = 0; i < kLingering; ++i) {
    SCOPED_TRACE(i);
    lingering.push_back(std::make_unique<HttpConnection>(port_));
    auto refused =
        lingering.back()->call("POST", "/ipc/identity_calibration", "{}", {{"Origin", "https://evil.example"}});
    ASSERT_TRUE(refused) << "closed at once: no lingering connection made room";
    ASSERT_EQ(refused->status, 403);
    ASSERT_TRUE(lingering.back()->send("x"));  // and it goes on sending
  }
  auto reply = HttpConnection(port_).call("POST", "/ipc/identity_calibration", "{}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, kNeutral);
  EXPECT_TRUE(testing::eventually([&] { return lingering.front()->closed_by_server(); }, 30s))
      << "not the one lingering longest";
  EXPECT_FALSE(slow.closed_by_server()) << "a waiting one was closed while others lingered";
}

// At the bound a connection whose call runs is never closed to make room, however long it has
// run: a save held by the database's lock, older than every connection that then comes to wait,
// is answered once the lock goes, while the ones that waited longest made room.
TEST_F(DevServerBoundsTest, AtTheConnectionBoundAConnectionWhoseCallRunsIsNotClosed) {
  start(320);
  SQLite::Database other(database_path(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");
  HttpConnection held(port_);
  const std::string args = "{\"vehicle\":" + testing::vehicle_json("held") + "}";
  ASSERT_TRUE(held.send("POST /ipc/save_vehicle HTTP/1.1\r\nHost: " + own_host() +
                        "\r\nContent-Length: " + std::to_string(args.size()) + "\r\n\r\n" + args));
  // Read whole by the server: its call runs, waiting for the lock.
  const int held_port = held.local_port();
  const auto read_whole = [&] {
    const auto rows = testing::tcp_rows();
    return std::any_of(rows.begin(), rows.end(), [&](const testing::TcpRow& row) {
      return row.local_port == port_ && row.remote_port == held_port && row.inode != "0" && row.unread == 0;
    });
  };
  ASSERT_TRUE(testing::eventually_every(1ms, read_whole, 30s)) << "the call was not read";
  constexpr int kWaiting = 300;  // more than the bound the limit leaves
  std::vector<std::unique_ptr<HttpConnection>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(waiting.back()->connected()) << i;
  }
  ASSERT_TRUE(testing::eventually([&] { return waiting.front()->closed_by_server(); }, 30s))
      << "nothing was closed at the bound";
  EXPECT_FALSE(held.closed_by_server()) << "closed while its call ran";
  other.exec("ROLLBACK");
  const auto reply = held.read_reply();
  ASSERT_TRUE(reply) << "closed before its answer";
  // It may have waited out SQLite's busy timeout before the lock went.
  EXPECT_TRUE(reply->status == 200 || (reply->status == 400 && reply->body.starts_with("\""))) << reply->body;
}

// On an /ipc/ path the head budget's refusal is a JSON string as well: with long heads
// stalled until their room fills the budget, a call with a long head gets the JSON 503.
TEST_F(DevServerBoundsTest, TheHeadBudgetsRefusalOnAnIpcPathIsJson) {
  start();
  const std::string long_head_start = "GET / HTTP/1.1\r\nHost: " + own_host() +
                                      "\r\nX-Padding: " + std::string(20000, 'p');  // past the small head, never ended
  std::vector<std::unique_ptr<HttpConnection>> stalled;
  std::optional<HttpReply> busy;
  for (int i = 0; i < 400 && !busy; ++i) {
    stalled.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(stalled.back()->send(long_head_start));
    HttpConnection call(port_);
    ASSERT_TRUE(call.send("POST /ipc/identity_calibration HTTP/1.1\r\nHost: " + own_host() +
                          "\r\nX-Padding: " + std::string(20000, 'p') + "\r\nContent-Length: 2\r\n\r\n{}"));
    auto reply = call.read_reply();
    ASSERT_TRUE(reply);
    if (reply->status == 503) busy = reply;
  }
  ASSERT_TRUE(busy) << "the long heads never filled the budget";
  EXPECT_EQ(busy->body, R"("the server is busy")");
  EXPECT_EQ(busy->header("Content-Type"), "application/json");
}

using Clock = std::chrono::steady_clock;

// A connection refused (403: a foreign Origin) lingers, dropping what its client still sends.
class DevServerLingerTest : public DevServerBoundsTest {
 protected:
  // A connection whose call was refused and that now lingers; `client_port_` is its end.
  std::unique_ptr<HttpConnection> refused_and_lingering() {
    auto client = std::make_unique<HttpConnection>(port_);
    client_port_ = client->local_port();
    const auto refused = client->call("POST", "/ipc/identity_calibration", "{}", {{"Origin", "https://evil.example"}});
    EXPECT_TRUE(refused);
    if (refused) {
      EXPECT_EQ(refused->status, 403);
    }
    return client;
  }
  bool server_end_closed() const { return !testing::server_end_open(port_, client_port_); }

  int client_port_ = 0;
};

// A lingering connection ends once its whole time is up, however its client paces what it
// sends: one that sends a byte every half of the quiet time, so that the quiet timer never
// ends it, is still closed by the time the linger time and one quiet time more have passed.
TEST_F(DevServerLingerTest, AClientThatKeepsSendingIsClosedOnceTheLingerTimeIsUp) {
  start();
  const auto began = Clock::now();
  const auto client = refused_and_lingering();
  ASSERT_FALSE(server_end_closed()) << "it does not linger";
  const auto due = began + kLimits.linger_time + kLimits.linger_quiet;
  const auto pace = std::chrono::duration_cast<std::chrono::milliseconds>(kLimits.linger_quiet) / 2;
  bool closed = false;
  while (!closed && Clock::now() < due) {
    client->send("x");  // in vain once it is closed
    // The pace: until the server closes, or half the quiet time has passed.
    closed = testing::eventually_every(
        10ms, [&] { return server_end_closed(); }, pace);
  }
  const auto lingered = Clock::now() - began;
  EXPECT_TRUE(closed) << "still open after " << std::chrono::duration_cast<std::chrono::seconds>(lingered).count()
                      << " s of a client sending every " << pace.count() << " ms";
  EXPECT_GT(lingered, kLimits.linger_quiet) << "closed before its client fell quiet: the test paced nothing";
}

// A lingering connection drops no more than its byte bound of what the client still sends: one
// that sends as fast as it can is closed once that much has come, long before its time is up.
TEST_F(DevServerLingerTest, AClientThatKeepsSendingIsClosedOnceItSentTheLingerBytes) {
  start();
  const auto client = refused_and_lingering();
  const std::string chunk(kLimits.drop_chunk * 16, 'x');
  std::size_t sent = 0;
  bool sending = true;
  // Twice the bound at most: far more than the socket buffers between the two ends hold.
  while (sending && sent < 2 * kLimits.linger_bytes) {
    sending = client->send(chunk);
    if (sending) sent += chunk.size();
  }
  EXPECT_FALSE(sending) << "still open after " << (sent >> 20) << " MiB were dropped";
  EXPECT_TRUE(testing::eventually_every(
      1ms, [&] { return server_end_closed(); }, 30s));
  EXPECT_GE(sent, kLimits.linger_bytes) << "closed before its client sent the bound";
}

// The resident memory of process `pid`, from /proc.
std::size_t resident_bytes(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

// A large call's memory goes back to the system once it has run: after an import of nearly the
// largest body, whose parse takes hundreds of MiB, the server holds less than that body more
// than it held before.
TEST_F(DevServerBoundsTest, ALargeCallsMemoryIsHandedBackOnceItHasRun) {
#if QUENRA_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator keeps what it frees in quarantine, which no trim hands back";
#endif
  start();
  // Every call thread has run a call, and the store is open: what stays is the server's own.
  for (std::size_t i = 0; i < kLimits.call_threads; ++i) {
    const auto listed = HttpConnection(port_).call("POST", "/ipc/list_pistons", "{}");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200) << listed->body;
  }
  const std::size_t before = resident_bytes(child_->pid());
  const std::string body = "{\"backup\":{\"version\":1,\"pistons\":[" +
                           testing::repeated("{}", (kMaxCommandBodyBytes - kLimits.large_call) / 3) + "]}}";
  ASSERT_GT(body.size(), kLimits.large_call);
  const auto imported = HttpConnection(port_).call("POST", "/ipc/import_calibration", body);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->status, 400) << imported->body.substr(0, 200);
  const std::size_t after = resident_bytes(child_->pid());
  EXPECT_LT(after, before + body.size()) << (before >> 20) << " MiB resident before the call, " << (after >> 20)
                                         << " MiB after it";
}

}  // namespace
}  // namespace quenra::devserver

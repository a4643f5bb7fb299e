#include "quenra/devserver/devserver.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "child_process.h"
#include "packed_files.h"
#include "quenra/devserver/limits.h"
#include "quenra/shell/ipc.h"
#include "quenra/testing/held_port.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/sanitizers.h"
#include "quenra/testing/temp_store.h"

namespace quenra::devserver {
namespace {

using testing::HeaderList;
using testing::HttpConnection;
using testing::HttpReply;

// A devserver on a free port with a small page, run on a thread of its own.
class ServerFixture : public ::testing::Test {
 protected:
  void serve(Dispatcher dispatcher, DecoderHeap decoder_heap = {}) {
    AssetTable table(decoder_heap);
    table.add("/index.html", files.pack("<!doctype html><title>Quenra</title>"));
    table.add("/assets/app.js", files.pack("export {}"));
    context = build_context(std::move(table));
    auto made = make_devserver(context, std::move(dispatcher), 0);
    ASSERT_TRUE(made.ok()) << made.error();
    // Bound and listening already: a client that connects before the loop runs is served once it does.
    port = (*made)->port();
    ASSERT_GT(port, 0);
    server = std::move(*made);
    loop = std::thread([this] { server->run([] {}); });
  }
  void TearDown() override {
    if (server) server->request_quit();
    if (loop.joinable()) loop.join();
  }
  // A command call on a connection of its own, with a JSON body.
  std::optional<HttpReply> post(const std::string& path, const std::string& body, HeaderList headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return HttpConnection(port).call("POST", path, body, headers);
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port); }

  testing::PackedFiles files;
  AppContext context;
  std::unique_ptr<Backend> server;
  std::thread loop;
  int port = 0;
};

// With a dispatcher that records its calls.
class DevServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    serve([this](std::string_view command, std::string_view args) -> CommandAnswer {
      ++calls;
      if (command == "echo") return {true, std::string(args)};
      if (command == "nothing") return {true, "null"};
      if (command == "size") return {true, std::to_string(args.size())};
      return {false, "Command " + std::string(command) + " not found"};
    });
  }

  std::atomic<int> calls{0};
};

TEST_F(DevServerTest, ServesThePageAndAnswersCommands) {
  HttpConnection client(port);
  auto page = client.call("GET", "/vehicles");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>Quenra</title>");
  EXPECT_EQ(page->header("Content-Type"), "text/html");
  auto script = client.call("GET", "/assets/app.js?v=1");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->header("Content-Type"), "text/javascript");

  auto ok = post("/ipc/echo", R"({"a":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"a":1})");
  auto null_result = post("/ipc/nothing", "{}");
  ASSERT_TRUE(null_result);
  EXPECT_EQ(null_result->status, 200);
  EXPECT_EQ(null_result->body, "null");
  auto unknown = post("/ipc/nope", "{}", {{"Origin", "http://" + own_host()}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, R"("Command nope not found")");
  auto via_localhost =
      post("/ipc/nothing", "{}",
           {{"Host", "localhost:" + std::to_string(port)}, {"Origin", "http://localhost:" + std::to_string(port)}});
  ASSERT_TRUE(via_localhost);
  EXPECT_EQ(via_localhost->status, 200);
  EXPECT_EQ(calls, 4);
}

// The page's decoder finds no memory: its files are refused, and served once memory is back.
class DevServerPageMemoryTest : public ServerFixture {
 protected:
  void SetUp() override {
    serve([](std::string_view, std::string_view) -> CommandAnswer { return {true, "null"}; }, decoder.heap());
  }
  testing::FailingDecoderHeap decoder;
};

TEST_F(DevServerPageMemoryTest, AFileRefusedForWantOfMemoryIsServedOnceMemoryIsBack) {
  decoder.fail_from(0);
  for (const char* path : {"/", "/assets/app.js"}) {
    SCOPED_TRACE(path);
    auto refused = HttpConnection(port).call("GET", path);  // a refusal closes its connection
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->header("Content-Type"), "text/plain");
    EXPECT_EQ(refused->body, "the server is out of memory");
  }
  decoder.memory_back();
  HttpConnection client(port);
  auto page = client.call("GET", "/vehicles");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>Quenra</title>");
  auto script = client.call("GET", "/assets/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->body, "export {}");
}

TEST_F(DevServerTest, RefusesForeignHostsAndOrigins) {
  const std::string other_port = "127.0.0.1:" + std::to_string(port == 1 ? 2 : port - 1);
  struct Case {
    const char* what;
    HeaderList headers;
  };
  const Case refused[] = {
      {"rebound DNS name", {{"Host", "evil.example:" + std::to_string(port)}}},
      {"other port in Host", {{"Host", other_port}}},
      {"no port in Host", {{"Host", "127.0.0.1"}}},
      {"foreign web site", {{"Origin", "https://evil.example"}}},
      {"same host, other port", {{"Origin", "http://" + other_port}}},
      {"opaque origin", {{"Origin", "null"}}},
      {"https on our port", {{"Origin", "https://" + own_host()}}},
      {"two Host headers", {{"Host", own_host()}, {"Host", own_host()}}},
      {"two Origin headers", {{"Origin", "http://" + own_host()}, {"Origin", "http://" + own_host()}}},
      {"empty Origin", {{"Origin", ""}}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    auto res = post("/ipc/echo", "{}", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  auto page = HttpConnection(port).call("GET", "/", {}, {{"Host", "evil.example:" + std::to_string(port)}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);  // not even the page, or a rebinding site could read it
  auto get_command = HttpConnection(port).call("GET", "/ipc/echo");
  ASSERT_TRUE(get_command);
  EXPECT_EQ(get_command->status, 405);
  EXPECT_EQ(calls, 0);
}

TEST_F(DevServerTest, RefusesBodiesOverTheBoundWithoutReadingThemAndKeepsServing) {
  const std::string own_origin = "http://" + own_host();
  // At the bound exactly: accepted.
  const std::string at_bound = "\"" + std::string(kMaxCommandBodyBytes - 2, 'x') + "\"";
  auto accepted = post("/ipc/size", at_bound, {{"Origin", own_origin}});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, std::to_string(kMaxCommandBodyBytes));

  const std::string oversized_reply = R"("command refused: the arguments are larger than 16 MiB")";
  auto with_length = post("/ipc/size", at_bound + " ", {{"Origin", own_origin}});
  ASSERT_TRUE(with_length);
  EXPECT_EQ(with_length->status, 413);
  EXPECT_EQ(with_length->body, oversized_reply);

  // Without a length the body is counted as it comes and refused once past the bound.
  // The client sends all 64 MiB it meant to before it reads the reply.
  HttpConnection client(port);
  bool sent_whole =
      client.send_chunked_head("POST", "/ipc/size", {{"Origin", own_origin}, {"Content-Type", "application/json"}});
  const std::string piece(1 << 20, 'y');
  for (std::size_t sent = 0; sent_whole && sent < 64u << 20; sent += piece.size())
    sent_whole = client.send_chunk(piece);
  sent_whole = sent_whole && client.send_chunk("");
  ASSERT_TRUE(sent_whole);
  auto chunked = client.read_reply();
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(chunked->body, oversized_reply);

  // Announced as 1 GiB but never sent: refused on the headers alone.
  HttpConnection raw(port);
  ASSERT_TRUE(raw.connected());
  ASSERT_TRUE(raw.send("POST /ipc/size HTTP/1.1\r\nHost: " + own_host() +
                       "\r\nContent-Type: text/plain\r\nContent-Length: 1073741824\r\n\r\n{"));
  const std::string reply = raw.read_until_closed();
  EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply;
  EXPECT_NE(reply.find(oversized_reply), std::string::npos) << reply;

  auto after = post("/ipc/nothing", "{}");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200) << "still serving";
  EXPECT_EQ(calls, 2);
}

TEST_F(DevServerTest, RefusesOnHeadersBeforeAnyBodyIsRead) {
  struct Case {
    const char* what;
    std::string headers;
    const char* status_line;
  };
  const std::string host = "Host: " + own_host() + "\r\n";
  const Case cases[] = {
      {"foreign origin", host + "Origin: https://evil.example\r\n", "HTTP/1.1 403 "},
      {"empty origin", host + "Origin: \r\n", "HTTP/1.1 403 "},
      {"two origins", host + "Origin: http://" + own_host() + "\r\nOrigin: http://" + own_host() + "\r\n",
       "HTTP/1.1 403 "},
      {"two hosts", host + host, "HTTP/1.1 403 "},
      {"gzip body", host + "Content-Encoding: gzip\r\n", "HTTP/1.1 415 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection raw(port);
    ASSERT_TRUE(raw.connected());
    // The body is announced but never sent: only a refusal on the headers can answer.
    ASSERT_TRUE(raw.send("POST /ipc/size HTTP/1.1\r\n" + c.headers +
                         "Content-Type: text/plain\r\nContent-Length: 1048576\r\n\r\n"));
    const std::string reply = raw.read_until_closed();
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << reply;
  }
  EXPECT_EQ(calls, 0);
}

// Eight clients that send their request a byte at a time, and many idle connections, leave
// the server free for the next client.
TEST_F(DevServerTest, SlowAndIdleClientsDoNotHoldTheServer) {
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 500; ++i) idle.push_back(std::make_unique<HttpConnection>(port));
  std::atomic<bool> done{false};
  std::atomic<int> trickling{0};
  std::latch under_way(8);
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 8; ++i) {
    tricklers.emplace_back([this, &done, &trickling, &under_way, i] {
      HttpConnection raw(port);
      const std::string request = "POST /ipc/nothing HTTP/1.1\r\nHost: " + own_host() +
                                  "\r\nContent-Length: 2\r\nX-Padding: " + std::string(200, 'a' + i) + "\r\n\r\n{}";
      // Connected before the ninth client and with a byte sent: the server takes this
      // connection, and finds its request begun, before it takes the ninth.
      if (raw.send(request.substr(0, 1))) ++trickling;
      under_way.count_down();
      for (std::size_t at = 1; at < request.size() && !done; ++at) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the trickle's pace, not a wait
        if (!raw.send(request.substr(at, 1))) break;
      }
    });
  }
  under_way.wait();
  const int began = trickling;
  HttpConnection ninth(port);  // its guard against hanging is all; no timing is asserted
  auto page = ninth.call("GET", "/");
  auto call = ninth.call("POST", "/ipc/nothing", "{}", {{"Content-Type", "application/json"}});
  done = true;
  for (std::thread& t : tricklers) t.join();
  ASSERT_EQ(began, 8) << "every slow client was under way before the ninth came";
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
}

// A refusal ends the connection and says so, and only so.
void expect_refusal(const std::optional<HttpReply>& reply, int status, const std::string& body) {
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, status);
  EXPECT_EQ(reply->body, body);
  EXPECT_EQ(reply->header("Connection"), "close");
  EXPECT_FALSE(reply->header("Keep-Alive"));
}

// The checks read every header however long the head: one at fault after 72 KB of others is
// refused as it is on its own, before the body (announced, never sent) is read.
TEST_F(DevServerTest, RefusesOnAHeaderThatComesAfterALongHead) {
  std::string padding;
  for (int i = 0; i < 72; ++i) padding += "X-Padding-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
  struct Case {
    const char* what;
    std::string at_fault;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"foreign origin", "Origin: https://evil.example\r\n", 403,
       R"("command refused: foreign origin https://evil.example")"},
      {"second host", "Host: " + own_host() + "\r\n", 403, R"("unknown host")"},
      {"second Content-Length, the same", "Content-Length: 1048576\r\n", 400,
       R"("command refused: malformed Content-Length")"},
      {"second Content-Length, another", "Content-Length: 2\r\n", 400,
       R"("command refused: malformed Content-Length")"},
      {"gzip body", "Content-Encoding: gzip\r\n", 415, R"("command refused: compressed arguments are not accepted")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection raw(port);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send("POST /ipc/size HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 1048576\r\n" +
                         padding + c.at_fault + "\r\n"));
    expect_refusal(raw.read_reply(), c.status, c.body);
    EXPECT_EQ(raw.read_until_closed(), "");
  }
  EXPECT_EQ(calls, 0);
  // The same long head with nothing at fault is served.
  HttpConnection raw(port);
  ASSERT_TRUE(
      raw.send("POST /ipc/size HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 2\r\n" + padding + "\r\n{}"));
  auto served = raw.read_reply();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, "2");
}

TEST_F(DevServerTest, RefusesAnUnknownTransferEncodingAndALengthBesideOne) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body;
  };
  const std::string call = "POST /ipc/echo HTTP/1.1\r\nHost: " + own_host() + "\r\n";
  const std::string only_chunked = R"("command refused: only the chunked Transfer-Encoding is accepted")";
  const std::string length_and_coding = R"("command refused: Content-Length together with Transfer-Encoding")";
  const Case cases[] = {
      {"unknown coding", call + "Transfer-Encoding: foo\r\n\r\n{}", 501, only_chunked},
      {"gzip before chunked", call + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501, only_chunked},
      {"chunked twice", call + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501,
       only_chunked},
      {"length, then chunked", call + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       length_and_coding},
      {"chunked, then length", call + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400,
       length_and_coding},
      {"unknown coding, then length", call + "Transfer-Encoding: foo\r\nContent-Length: 2\r\n\r\n{}", 400,
       length_and_coding},
      {"a page request with a coding", "GET / HTTP/1.1\r\nHost: " + own_host() + "\r\nTransfer-Encoding: foo\r\n\r\n",
       400, "a request for the page carries no body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection raw(port);
    ASSERT_TRUE(raw.send(c.request));
    expect_refusal(raw.read_reply(), c.status, c.body);
  }
  EXPECT_EQ(calls, 0);
  // Chunked alone, in any case, is read.
  HttpConnection raw(port);
  ASSERT_TRUE(raw.send(call + "Transfer-Encoding: Chunked\r\n\r\n3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n"));
  auto served = raw.read_reply();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, R"({"a":1})");
}

// A kept-alive connection carries page requests, HEAD requests and command calls, pipelined or
// not, each answered on it in turn, up to its hundredth request, whose reply closes it.
TEST_F(DevServerTest, KeepsAConnectionAliveForAHundredRequests) {
  HttpConnection conn(port);
  ASSERT_TRUE(conn.connected());
  const std::string page = "<!doctype html><title>Quenra</title>";
  int answered = 0;
  int commands = 0;
  const auto expect_kept_until_the_hundredth = [&answered](const HttpReply& reply) {
    EXPECT_EQ(reply.status, 200);
    if (++answered < kLimits.requests_per_connection) {
      EXPECT_EQ(reply.header("Keep-Alive"), "timeout=5, max=100");
      EXPECT_FALSE(reply.header("Connection"));
    } else {
      EXPECT_EQ(reply.header("Connection"), "close");
      EXPECT_FALSE(reply.header("Keep-Alive"));
    }
  };
  while (answered < kLimits.requests_per_connection) {
    SCOPED_TRACE(answered + 1);
    const std::string args = "{\"n\":" + std::to_string(answered) + "}";
    if (answered % 10 == 3) {
      auto reply = conn.call("HEAD", "/vehicles");
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->header("Content-Length"), std::to_string(page.size()));
      EXPECT_EQ(reply->body, "");
      expect_kept_until_the_hundredth(*reply);
    } else if (answered % 10 == 6) {
      auto reply = conn.call("GET", "/vehicles");
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->body, page);
      expect_kept_until_the_hundredth(*reply);
    } else if (answered % 10 == 8) {
      // Two calls in one write: both answered, in order.
      const std::string call = "POST /ipc/echo HTTP/1.1\r\nHost: " + own_host() +
                               "\r\nContent-Length: " + std::to_string(args.size()) + "\r\n\r\n" + args;
      ASSERT_TRUE(conn.send(call + call));
      for (int k = 0; k < 2; ++k) {
        auto reply = conn.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, args);
        expect_kept_until_the_hundredth(*reply);
      }
      commands += 2;
    } else {
      auto reply = conn.call("POST", "/ipc/echo", args, {{"Origin", "http://" + own_host()}});
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->body, args);
      EXPECT_EQ(reply->header("Content-Type"), "application/json");
      expect_kept_until_the_hundredth(*reply);
      ++commands;
    }
  }
  EXPECT_EQ(conn.read_until_closed(), "") << "closed after the hundredth";
  EXPECT_EQ(calls, commands);
}

// Sixty-four clients that send their request a byte at a time and a thousand idle connections
// leave a call to be answered at once: before any of the slow ones reached its deadline.
TEST_F(DevServerTest, AnswersACallBesideTricklingAndIdleConnections) {
  constexpr int kIdle = 1000;
  constexpr int kTricklers = 64;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_GE(files.rlim_cur, rlim_t{2 * (kIdle + kTricklers) + 64}) << "the test needs both ends of every connection";
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  const std::string request = "POST /ipc/nothing HTTP/1.1\r\nHost: " + own_host() +
                              "\r\nContent-Length: 2\r\nX-Padding: " + std::string(4000, 'p') + "\r\n\r\n{}";
  std::vector<std::unique_ptr<HttpConnection>> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(tricklers.back()->send(request.substr(0, 1))) << i;
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t at = 1; at + 1 < request.size() && !done; ++at) {
      for (auto& trickler : tricklers) trickler->send(request.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the trickle's pace, not a wait
    }
  });
  HttpConnection caller(port);
  const auto start = std::chrono::steady_clock::now();
  auto reply = caller.call("POST", "/ipc/echo", R"({"n":1})");
  const auto took = std::chrono::steady_clock::now() - start;
  const bool all_still_trickling = std::none_of(tricklers.begin(), tricklers.end(),
                                                [](const auto& trickler) { return trickler->closed_by_server(); });
  done = true;
  trickle.join();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"n":1})");
  EXPECT_TRUE(all_still_trickling) << "the call waited until a slow request's deadline";
  RecordProperty("call_ms", std::to_string(std::chrono::duration<double, std::milli>(took).count()));
}

// With no descriptor left for it, the accept fails and is tried again until there is one: the
// connection that came meanwhile is answered once descriptors are free. In a child process of
// its own, whose limit on open files is lowered and then filled, so the test binary's own is not.
TEST(DevServerDescriptors, AConnectionThatCameWhileNoDescriptorWasLeftIsAnsweredOnceOneIs) {
#if QUENRA_ADDRESS_SANITIZER
  // The sanitizers' runtime opens a pipe of its own to tell whether memory can be read (for the
  // dynamic type checks), and takes any descriptor left as failing memory: a false report.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own, which this test leaves none of";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run_out_and_call = [] {
    const auto require = [](bool holds, const char* what) {
      if (holds) return;
      std::fprintf(stderr, "%s\n", what);
      std::_Exit(1);
    };
    rlimit files{};
    require(getrlimit(RLIMIT_NOFILE, &files) == 0, "no limit on open files");
    files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 64);
    require(setrlimit(RLIMIT_NOFILE, &files) == 0, "the limit could not be lowered");
    AppContext context = build_context(AssetTable{});
    auto made = make_devserver(
        context,
        [](std::string_view, std::string_view args) {
          return CommandAnswer{true, std::string(args)};
        },
        0);
    require(made.ok(), "the server did not start");
    const int port = (*made)->port();
    std::thread loop([&] { (*made)->run([] {}); });
    loop.detach();  // the process ends with it

    HttpConnection kept(port);
    const auto echoed = [](std::optional<HttpReply> reply, const std::string& args) {
      return reply && reply->status == 200 && reply->body == args;
    };
    require(echoed(kept.call("POST", "/ipc/echo", "{\"n\":1}"), "{\"n\":1}"), "the first call was not answered");
    // Every descriptor taken but one, for the new connection's own end.
    std::vector<int> taken;
    for (int fd = dup(0); fd >= 0; fd = dup(0)) taken.push_back(fd);
    require(errno == EMFILE && !taken.empty(), "the descriptors did not run out");
    close(taken.back());
    taken.pop_back();
    HttpConnection waiting(port);
    require(waiting.connected(), "no connection");
    const std::string request =
        "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 7\r\n\r\n{\"n\":2}";
    require(waiting.send(request), "the request was not sent");
    // The io thread answers a call that came after the new connection only once it has tried
    // to take that connection too, and failed for want of a descriptor.
    require(echoed(kept.call("POST", "/ipc/echo", "{\"n\":3}"), "{\"n\":3}"), "the kept connection was not answered");
    require(!waiting.readable_within(std::chrono::milliseconds(0)), "answered without a descriptor");
    for (const int fd : taken) close(fd);
    require(waiting.readable_within(std::chrono::seconds(30)), "the connection that waited was never answered");
    require(echoed(waiting.read_reply(), "{\"n\":2}"), "the connection that waited was answered otherwise");
    require(echoed(HttpConnection(port).call("POST", "/ipc/echo", "{\"n\":4}"), "{\"n\":4}"),
            "the next connection was not answered");
    std::fprintf(stderr, "answered\n");
    std::_Exit(0);
  };
  EXPECT_EXIT(run_out_and_call(), ::testing::ExitedWithCode(0), "answered");
}

// The devserver in front of the real command handler and a database file of its own, with a
// vehicle and its shock stored. The dispatcher tells when each call begins and ends, so a test
// can act while one is under way.
class DevServerCommandsTest : public ServerFixture {
 protected:
  void SetUp() override {
    state_.reset(new DbState{{}, testing::open_store(dir_)});
    for (const auto& [command, args] :
         {std::pair<std::string, std::string>{"seed_defaults", "{}"},
          {"save_vehicle", "{\"vehicle\":" + testing::vehicle_json("veh-1") + "}"},
          {"save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + testing::shock_json() + "}"}}) {
      const CommandAnswer answer = invoke_handler(state_.get(), command, args);
      ASSERT_TRUE(answer.ok) << command << ": " << answer.text;
    }
    serve(Dispatcher(
        [this](std::string_view command, std::string_view args) {
          note(command, begun_);
          CommandAnswer answer = invoke_handler(state_.get(), command, args);
          note(command, ended_);
          return answer;
        },
        command_facts));
  }

  // How often `command` has begun or ended so far.
  int begun(const std::string& command) {
    std::lock_guard lock(mutex_);
    return begun_[command];
  }
  int ended(const std::string& command) {
    std::lock_guard lock(mutex_);
    return ended_[command];
  }
  // Waits until `command` has begun more than `before` times; the limit only bounds a failure.
  bool wait_begun(const std::string& command, int before) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return begun_[command] > before; });
  }

  testing::TempDir dir_;  // declared first: removed after the database in it has closed
  std::unique_ptr<DbState> state_;

 private:
  void note(std::string_view command, std::map<std::string, int, std::less<>>& counts) {
    {
      std::lock_guard lock(mutex_);
      ++counts[std::string(command)];
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int, std::less<>> begun_;
  std::map<std::string, int, std::less<>> ended_;
};

constexpr std::string_view kNeutralCalibration =
    R"({"area_scale":1.0,"bleed_coeff_scale":1.0,"discharge_coeff_scale":1.0,"stack_lift_offset_pa":0.0})";

// identity_calibration needs no database, so it never waits for the calls that hold it: it is
// answered while a long import computes, and while a save waits for a write lock that another
// connection to the file holds.
TEST_F(DevServerCommandsTest, IdentityCalibrationIsAnsweredWhileAnotherCallHoldsTheDatabase) {
  struct Case {
    const char* what;
    std::string command;
    std::string args;
    bool lock_the_file;
  };
  const Case cases[] = {
      {"a 4096-point import", "import_run_and_correct",
       testing::import_args(
           testing::run_json("run-4096", "veh-1", "FrontLeft", "fox-2.5-hf", testing::curve_of_points(4096))),
       false},
      {"a save in SQLite's busy wait", "save_vehicle", "{\"vehicle\":" + testing::vehicle_json("veh-2") + "}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<SQLite::Database> other;
    if (c.lock_the_file) {
      other.emplace(dir_.file("quenra.sqlite").string(), SQLite::OPEN_READWRITE);
      other->exec("BEGIN IMMEDIATE");
    }
    const int before = begun(c.command);
    std::optional<HttpReply> slow;
    std::thread slow_caller([&] { slow = HttpConnection(port).call("POST", "/ipc/" + c.command, c.args); });
    const bool slow_begun = wait_begun(c.command, before);

    HttpConnection conn(port);
    const auto start = std::chrono::steady_clock::now();
    auto identity = conn.call("POST", "/ipc/identity_calibration", "{}");
    const auto took = std::chrono::steady_clock::now() - start;
    const bool slow_still_under_way = ended(c.command) == before;
    if (other) other->exec("ROLLBACK");
    slow_caller.join();

    ASSERT_TRUE(slow_begun);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->status, 200);
    EXPECT_EQ(identity->body, kNeutralCalibration);
    EXPECT_TRUE(slow_still_under_way) << "identity_calibration waited for " << c.command;
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200) << slow->body;
    RecordProperty(c.lock_the_file ? "beside_busy_save_ms" : "beside_import_ms",
                   std::to_string(std::chrono::duration<double, std::milli>(took).count()));
  }
}

// The devserver in front of the real command handler on two connections to one database file,
// each call on the next connection in turn, so that two calls can wait in SQLite at once. On
// each connection a busy handler tells when its call finds the file locked by another one, and
// keeps it waiting until the test lets go.
class DevServerPoolTest : public ServerFixture {
 protected:
  void SetUp() override {
    for (auto& state : states_) state.reset(new DbState{{}, testing::open_store(dir_)});
    const CommandAnswer seeded = invoke_handler(states_[0].get(), "seed_defaults", "{}");
    ASSERT_TRUE(seeded.ok) << seeded.text;
    for (auto& state : states_) sqlite3_busy_handler(state->db.getHandle(), &DevServerPoolTest::on_busy, this);
    serve(Dispatcher(
        [this](std::string_view command, std::string_view args) {
          CommandAnswer answer = invoke_handler(states_[next_++ % states_.size()].get(), command, args);
          if (command != "identity_calibration") note([this] { ++ended_; });
          return answer;
        },
        command_facts));
  }

  // Waits until `calls` calls have found the file locked; the limit only bounds a failure.
  bool wait_in_busy_wait(int calls) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return busy_ >= calls; });
  }
  // How many calls that need the database have been answered.
  int ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // Lets the waiting calls try the file again, as SQLite's own busy wait would.
  void let_go() {
    note([this] { let_go_ = true; });
  }

  testing::TempDir dir_;  // declared first: removed after the databases in it have closed
  std::array<std::unique_ptr<DbState>, 2> states_;

 private:
  static int on_busy(void* self, int tries) { return static_cast<DevServerPoolTest*>(self)->busy(tries); }
  // Holds the call until let go (then it tries again), or gives up after a failure's bound.
  int busy(int tries) {
    if (tries == 0) note([this] { ++busy_; });
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, std::chrono::seconds(30), [this] { return let_go_; })) {
      std::this_thread::yield();  // the other call may have the lock for a moment
      return 1;
    }
    return 0;
  }
  template <class F>
  void note(F change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int busy_ = 0;
  int ended_ = 0;
  bool let_go_ = false;
};

// Calls run on threads of their own: two that wait for a write lock another connection holds
// keep neither the page nor identity_calibration from being answered, and are answered
// themselves once the lock is let go.
TEST_F(DevServerPoolTest, CallsWaitingForTheDatabaseHoldUpNeitherThePageNorIdentityCalibration) {
  SQLite::Database other(dir_.file("quenra.sqlite").string(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");
  std::optional<HttpReply> saves[2];
  std::vector<std::thread> savers;
  bool both_waiting = true;
  for (int i = 0; i < 2; ++i) {
    savers.emplace_back([this, &saves, i] {
      const std::string args = "{\"vehicle\":" + testing::vehicle_json("veh-" + std::to_string(i + 2)) + "}";
      saves[i] = HttpConnection(port).call("POST", "/ipc/save_vehicle", args);
    });
    both_waiting = wait_in_busy_wait(i + 1) && both_waiting;
  }

  auto page = HttpConnection(port).call("GET", "/");
  auto identity = HttpConnection(port).call("POST", "/ipc/identity_calibration", "{}");
  const bool saves_still_waiting = ended() == 0;
  other.exec("ROLLBACK");
  let_go();
  for (std::thread& saver : savers) saver.join();

  ASSERT_TRUE(both_waiting) << "the two saves did not wait for the lock together";
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>Quenra</title>");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->status, 200);
  EXPECT_EQ(identity->body, kNeutralCalibration);
  EXPECT_TRUE(saves_still_waiting) << "the page or identity_calibration waited for the saves";
  for (const auto& save : saves) {
    ASSERT_TRUE(save);
    EXPECT_EQ(save->status, 200) << save->body;
  }
  EXPECT_EQ(other.execAndGet("SELECT count(*) FROM vehicles WHERE id IN ('veh-2', 'veh-3')").getInt(), 2);
}

// The devserver in front of a dispatcher whose "hold" calls wait until the test lets them go,
// whose "large" calls answer a reply of 4 MiB, whose "huge" ones a reply larger than the
// replies' share for large ones (112 MiB), and whose "small" ones the largest small reply (1 MiB).
// Its "once_large" call answers 4 MiB at once the first time, and is held like "hold" after.
class DevServerHeldCallsTest : public ServerFixture {
 protected:
  static constexpr std::size_t kLargeReply = std::size_t{4} << 20;
  static constexpr std::size_t kHugeReply = std::size_t{120} << 20;
  static constexpr std::size_t kSmallReply = kLimits.small_reply;
  void SetUp() override {
    // The command table tells which command takes no state.
    serve(Dispatcher(
        [this](std::string_view command, std::string_view) -> CommandAnswer {
          if (command == "identity_calibration") return {true, std::string(kNeutralCalibration)};
          if (command == "large") return {true, "\"" + std::string(kLargeReply - 2, 'r') + "\""};
          if (command == "huge") return {true, "\"" + std::string(kHugeReply - 2, 'h') + "\""};
          if (command == "small") return {true, "\"" + std::string(kSmallReply - 2, 's') + "\""};
          if (command == "once_large") return once_large();
          std::unique_lock lock(mutex_);
          ++held_;
          changed_.notify_all();
          changed_.wait(lock, [this] { return let_go_; });
          ++ended_;
          return {true, "null"};
        },
        command_facts));
  }
  void TearDown() override {
    let_go();
    ServerFixture::TearDown();
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }
  std::string hold_request() const {
    return "POST /ipc/hold HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 2\r\n\r\n{}";
  }
  // A held call on each call thread, on connections of their own added to `held`.
  void hold_every_thread(std::vector<std::unique_ptr<HttpConnection>>& held) {
    for (std::size_t i = 0; i < kLimits.call_threads; ++i) {
      held.push_back(std::make_unique<HttpConnection>(port));
      ASSERT_TRUE(held.back()->send(hold_request()));
    }
    ASSERT_TRUE(wait_held(static_cast<int>(kLimits.call_threads)));
  }
  int held_calls() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // How many held calls have returned.
  int ended_calls() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // Waits until `calls` calls are under way; the limit only bounds a failure.
  bool wait_held(int calls) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ >= calls; });
  }
  // Waits until `calls` held "once_large" calls have begun; the limit only bounds a failure.
  bool wait_large_held(std::size_t calls) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return large_beside_.size() >= calls; });
  }
  // For each held "once_large" call, how many others were under way as it began.
  std::vector<int> large_beside() {
    std::lock_guard lock(mutex_);
    return large_beside_;
  }

 private:
  CommandAnswer once_large() {
    std::unique_lock lock(mutex_);
    if (large_calls_++ > 0) {
      large_beside_.push_back(large_under_way_++);
      changed_.notify_all();
      changed_.wait(lock, [this] { return let_go_; });
      --large_under_way_;
    }
    return {true, "\"" + std::string(kLargeReply - 2, 'r') + "\""};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  int ended_ = 0;
  bool let_go_ = false;
  int large_calls_ = 0;
  int large_under_way_ = 0;
  std::vector<int> large_beside_;
};

// identity_calibration waits for no call thread and no queue: with every thread holding a
// call and the queue full (a call beyond it refused), it is still answered at once.
TEST_F(DevServerHeldCallsTest, IdentityCalibrationIsAnsweredWhileThePoolAndTheQueueAreFull) {
  const std::string hold = hold_request();
  std::vector<std::unique_ptr<HttpConnection>> held;
  ASSERT_NO_FATAL_FAILURE(hold_every_thread(held));
  for (std::size_t i = 0; i < kLimits.queued_calls; ++i) {
    held.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(held.back()->send(hold));
  }
  // The queue is full once the call beyond it is refused; the ones before may still be on
  // their way, so each is tried until one is.
  std::optional<HttpReply> beyond;
  for (int tries = 0; tries < 1000 && !(beyond && beyond->status == 503); ++tries) {
    held.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(held.back()->send(hold));
    if (held.back()->readable_within(std::chrono::milliseconds(20))) beyond = held.back()->read_reply();
  }
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->body, R"("command refused: too many calls are waiting")");

  auto identity = HttpConnection(port).call("POST", "/ipc/identity_calibration", "{}");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->status, 200);
  EXPECT_EQ(identity->body, kNeutralCalibration);
  EXPECT_EQ(held_calls(), static_cast<int>(kLimits.call_threads)) << "the held calls were let go";
  EXPECT_EQ(ended_calls(), 0) << "the held calls were let go";
  let_go();
  // Its first reply is the held call's own answer: it was not answered otherwise before.
  auto first = held.front()->read_reply();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "null");
}

// A call that waits in the queue past its deadline (every call thread held) is withdrawn by
// its connection and answered so, without running; the calls held are answered once let go.
TEST_F(DevServerHeldCallsTest, ACallThatWaitsPastItsDeadlineIsAnsweredWithoutRunning) {
  const std::string hold = hold_request();
  std::vector<std::unique_ptr<HttpConnection>> held;
  ASSERT_NO_FATAL_FAILURE(hold_every_thread(held));
  HttpConnection late(port);
  ASSERT_TRUE(late.send(hold));
  auto answered = late.read_reply();  // at the call's deadline
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 503);
  EXPECT_EQ(answered->body, R"("command refused: the call waited too long for the database")");
  EXPECT_EQ(answered->header("Content-Type"), "application/json");
  let_go();
  for (const auto& call : held) {
    auto reply = call->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_EQ(held_calls(), static_cast<int>(kLimits.call_threads)) << "the late call ran";
}

// A command is known by its decoded name to answer large replies, however its target spells it:
// after one to "once%5Flarge", a call to "once_large" is expected to answer one too, so another
// such call waits while it runs (here past its deadline, and is answered so without running),
// and a call expected to answer a small reply passes them.
TEST_F(DevServerHeldCallsTest, ACommandThatAnsweredALargeReplyIsKnownSoUnderEitherSpelling) {
  auto first = HttpConnection(port).call("POST", "/ipc/once%5Flarge", "{}");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body.substr(0, 100);
  ASSERT_EQ(first->body.size(), kLargeReply);
  const auto request = [this](std::string_view target) {
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 2\r\n\r\n{}";
  };
  HttpConnection plain(port), encoded(port), small(port);
  ASSERT_TRUE(plain.send(request("/ipc/once_large")));
  ASSERT_TRUE(wait_large_held(1));
  ASSERT_TRUE(encoded.send(request("/ipc/once%5Flarge")));
  ASSERT_TRUE(small.send(hold_request()));
  ASSERT_TRUE(wait_held(1)) << "the call expected to answer a small reply waited";
  // The second is answered at its deadline, or begins beside the first: whichever comes first.
  ASSERT_TRUE(testing::eventually_every(
      std::chrono::milliseconds(10),
      [&] { return encoded.readable_within(std::chrono::milliseconds(0)) || large_beside().size() > 1; },
      std::chrono::seconds(60)));
  ASSERT_EQ(large_beside(), std::vector<int>{0}) << "two calls expected to answer large replies ran side by side";
  auto waited = encoded.read_reply();
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->status, 503);
  EXPECT_EQ(waited->body, R"("command refused: the call waited too long for the database")");
  let_go();
  for (HttpConnection* connection : {&plain, &small}) {
    auto reply = connection->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body.substr(0, 100);
  }
}

// Each reply's room in the replies' share is given back once it is written: far more than the
// share in replies, one after another, and the next call is still answered in full.
TEST_F(DevServerHeldCallsTest, EveryReplyGivesItsRoomBack) {
  HttpConnection client(port);
  constexpr std::size_t kShareTimes = kLimits.replies / kLargeReply + 8;
  for (std::size_t i = 0; i < kShareTimes; ++i) {
    auto reply = client.call("POST", "/ipc/large", "{}");
    ASSERT_TRUE(reply) << i;
    ASSERT_EQ(reply->status, 200) << i << ": " << reply->body.substr(0, 100);
    ASSERT_EQ(reply->body.size(), kLargeReply);
  }
  auto after = HttpConnection(port).call("POST", "/ipc/large", "{}");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200) << after->body.substr(0, 100);
}

// A reply larger than the replies' share is served each time it is asked for: once it is the
// only large reply held, so that two asked for at once are served one after the other.
TEST_F(DevServerHeldCallsTest, AReplyLargerThanItsShareIsServedOnItsTurn) {
  for (int i = 0; i < 2; ++i) {
    auto reply = HttpConnection(port).call("POST", "/ipc/huge", "{}");
    ASSERT_TRUE(reply) << i;
    ASSERT_EQ(reply->status, 200) << i << ": " << reply->body.substr(0, 100);
    EXPECT_EQ(reply->body.size(), kHugeReply) << i;
  }
  HttpConnection first(port), second(port);
  const std::string huge = "POST /ipc/huge HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 2\r\n\r\n{}";
  ASSERT_TRUE(first.send(huge));
  ASSERT_TRUE(second.send(huge));
  // Both read at once: whichever is served first is read while the other waits its turn.
  std::optional<HttpReply> second_reply;
  std::thread reader([&] { second_reply = second.read_reply(); });
  auto first_reply = first.read_reply();
  reader.join();
  for (const std::optional<HttpReply>* reply : {&first_reply, &second_reply}) {
    ASSERT_TRUE(*reply);
    ASSERT_EQ((*reply)->status, 200) << (*reply)->body.substr(0, 100);
    EXPECT_EQ((*reply)->body.size(), kHugeReply);
  }
  auto small = HttpConnection(port).call("POST", "/ipc/large", "{}");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200) << "the huge replies gave their room back";
}

// A reply that finds no room in the replies' share, its reserve for small ones and all, is not
// sent: its client is told so, and the call's answer is dropped. The share is filled by a huge
// reply and small ones to clients that do not read, each of which has first filled what its
// connection's buffers take in.
TEST_F(DevServerHeldCallsTest, AReplyThatFindsNoRoomIsRefusedInPlaceOfTheAnswer) {
  HttpConnection huge(port);
  ASSERT_TRUE(huge.send("POST /ipc/huge HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 2\r\n\r\n{}"));
  ASSERT_TRUE(huge.readable_within(std::chrono::seconds(60))) << "the huge reply was not begun";
  // Far more small calls on each connection than its buffers take in: one reply each is then
  // held, unwritten, until its client reads. Sixteen of them fill the small replies' reserve.
  std::string pipelined;
  for (int i = 0; i < 32; ++i) {
    pipelined += "POST /ipc/small HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 2\r\n\r\n{}";
  }
  std::vector<std::unique_ptr<HttpConnection>> unread;
  for (int i = 0; i < 24; ++i) {
    unread.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(unread.back()->send(pipelined));
  }
  std::optional<HttpReply> refused;
  ASSERT_TRUE(testing::eventually_every(
      std::chrono::milliseconds(10),
      [&] {
        auto reply = HttpConnection(port).call("POST", "/ipc/small", "{}");
        if (reply && reply->status != 200) refused = reply;
        return refused.has_value();
      },
      std::chrono::seconds(8)))
      << "every small reply found room";
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, R"("command refused: no room for the reply at the moment")");
  EXPECT_EQ(refused->header("Content-Type"), "application/json");
}

TEST(DevServer, BusyPortIsAnError) {
  AppContext context = build_context(AssetTable{});
  const testing::HeldPort holder;
  const int port = holder.port();
  ASSERT_GT(port, 0);
  auto made = make_devserver(
      context,
      [](std::string_view, std::string_view) {
        return CommandAnswer{true, "null"};
      },
      port);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "cannot listen on 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace quenra::devserver

/*
 * Runs the development server end to end on a loopback port, using an ordinary HTTP client for
 * plain requests and a raw socket for malformed, slow or oversized ones. The fixture runs the
 * server's loop on its own thread, reads the port from the listening line on standard output, and
 * stops the loop in TearDown. Tests check status codes, bodies and how often the dispatcher was
 * reached, which shows whether a refused request ever got past its head.
 */
#include "quenra/shell/devserver.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "packed_files.h"
#include "quenra/shell/ipc.h"

namespace quenra {
namespace {

// A devserver on a free port with a small page and a dispatcher that records its calls.
class DevServerTest : public ::testing::Test {
 protected:
  // The table holds two entries: the page is served for a path it has no entry for, as the
  // /vehicles request shows, while /assets/app.js is found by its own path.
  void SetUp() override {
    AssetTable table;
    table.add("/index.html", files.pack("<!doctype html><title>Quenra</title>"));
    table.add("/assets/app.js", files.pack("export {}"));
    context = build_context(std::move(table));
    // Port 0 lets the system pick a free port. The dispatcher counts every call it gets, unknown
    // commands included, so calls counts the requests that passed the checks on head and body.
    auto made = make_devserver(
        context,
        [this](std::string_view command, std::string_view args) -> CommandAnswer {
          ++calls;
          if (command == "echo") return {true, std::string(args)};
          if (command == "nothing") return {true, "null"};
          if (command == "size") return {true, std::to_string(args.size())};
          return {false, "Command " + std::string(command) + " not found"};
        },
        0);
    ASSERT_TRUE(made.ok()) << made.error();
    server = std::move(*made);
    ::testing::internal::CaptureStdout();
    // The ready callback only sets the flag; run keeps the thread until TearDown asks the server
    // to quit.
    loop = std::thread([this] { server->run([this] { ready = true; }); });
    // The listening line carries the port that 0 picked.
    for (int i = 0; i < 200 && !ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The capture ends only after a further pause, because any part of the listening line printed
    // after GetCapturedStdout would be missing from out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "Quenra devserver listening on http://127.0.0.1:";
    // The output must begin with the prefix; stoi then reads the port's digits and stops at the
    // first character after them.
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    port = std::stoi(out.substr(prefix.size()));
    ASSERT_GT(port, 0);
  }
  void TearDown() override {
    // request_quit must come before join, or the loop thread would never return from run.
    if (server) server->request_quit();
    if (loop.joinable()) loop.join();
  }
  // A new client for each call opens a new connection, so no request here reuses a kept-alive
  // connection.
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port);
    return client.Post(path.c_str(), headers, body, "application/json");
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port); }

  testing::PackedFiles files;
  AppContext context;
  std::unique_ptr<Backend> server;
  std::thread loop;
  std::atomic<bool> ready{false};
  std::atomic<int> calls{0};
  int port = 0;
};

// calls ends at 4. The two fetches never reach the dispatcher, while echo, nothing, nope and the
// localhost call each do; nope's false answer comes back as a 400 with its text quoted.
TEST_F(DevServerTest, ServesThePageAndAnswersCommands) {
  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/vehicles");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>Quenra</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  // The query string does not change the type: the script still comes back as text/javascript.
  auto script = client.Get("/assets/app.js?v=1");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");

  auto ok = post("/ipc/echo", R"({"a":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"a":1})");
  auto null_result = post("/ipc/nothing", "{}");
  ASSERT_TRUE(null_result);
  EXPECT_EQ(null_result->status, 200);
  EXPECT_EQ(null_result->body, "null");
  // An Origin naming our own host and port is accepted, so this 400 comes from the command and not
  // from the origin check.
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

TEST_F(DevServerTest, RefusesForeignHostsAndOrigins) {
  // Any port other than ours will do: port - 1, or 2 when port is 1, so it never matches ours and
  // never becomes 0.
  const std::string other_port = "127.0.0.1:" + std::to_string(port == 1 ? 2 : port - 1);
  struct Case {
    const char* what;
    httplib::Headers headers;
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
  // Each case is refused with 403 before the dispatcher is called, which the final check that
  // calls is 0 confirms.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    auto res = post("/ipc/echo", "{}", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/", {{"Host", "evil.example:" + std::to_string(port)}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);  // not even the page, or a rebinding site could read it
  auto get_command = client.Get("/ipc/echo");
  ASSERT_TRUE(get_command);
  EXPECT_EQ(get_command->status, 405);
  EXPECT_EQ(calls, 0);
}

// A raw connection to the server, for requests no ordinary client sends.
class RawClient {
 public:
  // connected() tells whether connect succeeded; each test asserts it before sending anything.
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval limit{30, 0};  // a guard against hanging, not a timing check
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send_text(std::string_view text) const {
    // MSG_NOSIGNAL makes a send to a connection the server has closed return an error instead of
    // raising SIGPIPE; a short send counts as failure.
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything the server sends until it closes (or the guard ends the wait).
  std::string read_all() const {
    std::string reply;
    char chunk[4096];
    // The loop stops when recv returns 0, meaning the server closed, or -1, which includes the
    // receive timeout set in the constructor.
    for (ssize_t n; (n = recv(fd_, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<std::size_t>(n));
    return reply;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// calls ends at 2: only the request at the bound and the one after it reach the dispatcher, while
// all three 413 refusals happen without it.
TEST_F(DevServerTest, RefusesBodiesOverTheBoundWithoutReadingThemAndKeepsServing) {
  const std::string own_origin = "http://" + own_host();
  // At the bound exactly: accepted.
  const std::string at_bound = "\"" + std::string(kMaxCommandBodyBytes - 2, 'x') + "\"";
  auto accepted = post("/ipc/size", at_bound, {{"Origin", own_origin}});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, std::to_string(kMaxCommandBodyBytes));

  const std::string oversized_reply = R"("command refused: the arguments are larger than 16 MiB")";
  // One extra space puts the declared length one byte past the bound.
  auto with_length = post("/ipc/size", at_bound + " ", {{"Origin", own_origin}});
  ASSERT_TRUE(with_length);
  EXPECT_EQ(with_length->status, 413);
  EXPECT_EQ(with_length->body, oversized_reply);

  // Without a length the body is counted as it comes and refused once past the bound.
  httplib::Client client("127.0.0.1", port);
  std::size_t sent = 0;
  // With a content provider and no length, the client streams 1 MiB pieces until 64 MiB have gone;
  // the 413 must come once the server's count passes the bound named in the refusal text.
  auto chunked = client.Post(
      "/ipc/size", {{"Origin", own_origin}},
      [&sent](std::size_t, httplib::DataSink& sink) {
        const std::string piece(1 << 20, 'y');
        if (sent >= 64u << 20) {
          sink.done();
        } else {
          sent += piece.size();
          sink.write(piece.data(), piece.size());
        }
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked) << httplib::to_string(chunked.error());
  EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(chunked->body, oversized_reply);

  // Announced as 1 GiB but never sent: refused on the headers alone.
  RawClient raw(port);
  ASSERT_TRUE(raw.connected());
  // Only one body byte follows the headers, so read_all can return only when the server itself
  // closes after its 413.
  ASSERT_TRUE(raw.send_text("POST /ipc/size HTTP/1.1\r\nHost: " + own_host() +
                            "\r\nContent-Type: text/plain\r\nContent-Length: 1073741824\r\n\r\n{"));
  const std::string reply = raw.read_all();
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
  // Host names our own address in every case, so only the added header decides the refusal: an
  // encoded body gets 415, and the header faults get 403.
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
    RawClient raw(port);
    ASSERT_TRUE(raw.connected());
    // The body is announced but never sent: only a refusal on the headers can answer.
    ASSERT_TRUE(raw.send_text("POST /ipc/size HTTP/1.1\r\n" + c.headers +
                              "Content-Type: text/plain\r\nContent-Length: 1048576\r\n\r\n"));
    // read_all returns only when the server closes, because the announced 1 MiB never comes; the
    // reply must start with the expected status line.
    const std::string reply = raw.read_all();
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << reply;
  }
  EXPECT_EQ(calls, 0);
}

// Eight clients that send their request a byte at a time, and many idle connections, leave
// the server free for the next client.
TEST_F(DevServerTest, SlowAndIdleClientsDoNotHoldTheServer) {
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 500; ++i) idle.push_back(std::make_unique<RawClient>(port));
  std::atomic<bool> done{false};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 8; ++i) {
    tricklers.emplace_back([this, &done, i] {
      RawClient raw(port);
      const std::string request = "POST /ipc/nothing HTTP/1.1\r\nHost: " + own_host() +
                                  "\r\nContent-Length: 2\r\nX-Padding: " + std::string(200, 'a' + i) + "\r\n\r\n{}";
      for (std::size_t at = 0; at < request.size() && !done; ++at) {
        if (!raw.send_text(request.substr(at, 1))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all eight are trickling now
  httplib::Client ninth("127.0.0.1", port);
  ninth.set_connection_timeout(30);  // guards against hanging; no timing is asserted
  ninth.set_read_timeout(30);
  // The ninth client must get both the page and a command call while the other connections still
  // trickle or sit idle.
  auto page = ninth.Get("/");
  auto call = ninth.Post("/ipc/nothing", "{}", "application/json");
  done = true;
  for (std::thread& t : tricklers) t.join();
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  ASSERT_TRUE(call) << httplib::to_string(call.error());
  EXPECT_EQ(call->status, 200);
}

TEST(DevServer, BusyPortIsAnError) {
  AppContext context = build_context(AssetTable{});
  httplib::Server holder;
  const int port = holder.bind_to_any_port("127.0.0.1");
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
}  // namespace quenra

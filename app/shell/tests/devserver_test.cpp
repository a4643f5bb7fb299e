#include "quenra/shell/devserver.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "packed_files.h"

namespace quenra {
namespace {

// A devserver on a free port with a small page and a dispatcher that records its calls.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AssetTable table;
    table.add("/index.html", files.pack("<!doctype html><title>Quenra</title>"));
    table.add("/assets/app.js", files.pack("export {}"));
    context = build_context(std::move(table));
    auto made = make_devserver(
        context,
        [this](std::string_view command, std::string_view args) -> CommandAnswer {
          ++calls;
          if (command == "echo") return {true, std::string(args)};
          if (command == "nothing") return {true, "null"};
          return {false, "Command " + std::string(command) + " not found"};
        },
        0);
    ASSERT_TRUE(made.ok()) << made.error();
    server = std::move(*made);
    ::testing::internal::CaptureStdout();
    loop = std::thread([this] { server->run([this] { ready = true; }); });
    // The listening line carries the port that 0 picked.
    for (int i = 0; i < 200 && !ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "Quenra devserver listening on http://127.0.0.1:";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    port = std::stoi(out.substr(prefix.size()));
    ASSERT_GT(port, 0);
  }
  void TearDown() override {
    if (server) server->request_quit();
    if (loop.joinable()) loop.join();
  }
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

TEST_F(DevServerTest, ServesThePageAndAnswersCommands) {
  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/vehicles");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>Quenra</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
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
  auto unknown = post("/ipc/nope", "{}", {{"Origin", "http://" + own_host()}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, R"("Command nope not found")");
  auto via_localhost = post("/ipc/nothing", "{}",
                            {{"Host", "localhost:" + std::to_string(port)},
                             {"Origin", "http://localhost:" + std::to_string(port)}});
  ASSERT_TRUE(via_localhost);
  EXPECT_EQ(via_localhost->status, 200);
  EXPECT_EQ(calls, 4);
}

TEST_F(DevServerTest, RefusesForeignHostsAndOrigins) {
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
  };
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

TEST(DevServer, BusyPortIsAnError) {
  AppContext context = build_context(AssetTable{});
  httplib::Server holder;
  const int port = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  auto made = make_devserver(context, [](std::string_view, std::string_view) { return CommandAnswer{true, "null"}; },
                             port);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "cannot listen on 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace quenra

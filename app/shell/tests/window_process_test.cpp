// The program itself on a virtual display: it starts with a fresh data home, its page loads
// and seeds the database through the bridge, and it ends cleanly; a start-up failure under a
// window still ends with its message and status 101; WebKitWebDriver can drive the window.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <SQLiteCpp/Database.h>

#include "child_process.h"
#include "quenra/testing/temp_dir.h"

namespace quenra {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Counts a table's rows in the database, opened read-only; returns -1 while the file or table does
// not exist yet, or when the query fails.
int row_count(const std::filesystem::path& db_path, const char* table) {
  try {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
    // Waits up to two seconds on a lock held by the running program instead of failing at once.
    db.setBusyTimeout(2000);
    return db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt();
  } catch (const std::exception&) {
    return -1;  // not there yet
  }
}

class WindowProcessTest : public ::testing::Test {
 protected:
  // Each test gets its own empty data home; under a sanitizer, leak checks are off so that a leak
  // report cannot change the exit status the tests compare.
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", (tmp.path() / "data").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  std::filesystem::path db_path() const { return tmp.path() / "data" / "com.corvane.quenra" / "quenra.sqlite"; }
  std::filesystem::path out() const { return tmp.path() / "out.txt"; }
  std::filesystem::path err() const { return tmp.path() / "err.txt"; }
  TempDir tmp;
};

TEST_F(WindowProcessTest, StartsLoadsThePageWhichSeedsTheDatabaseAndEndsCleanly) {
  {
    ChildProcess quenra({QUENRA_PATH}, env(), out(), err());
    // The page's start sequence calls seed_defaults: six pistons and thirty shims appear.
    ASSERT_TRUE(eventually([&] { return row_count(db_path(), "shim_inventory") == 30 || !quenra.running(); }, 90s))
        << read_file(err());
    EXPECT_EQ(row_count(db_path(), "pistons"), 6);
    quenra.signal(SIGTERM);  // as the session closing the window
    // Status 0 after SIGTERM means the signal was caught and the window closed normally instead of
    // the process being killed.
    EXPECT_EQ(quenra.wait_for(30s), 0) << read_file(err());
  }
  // SQLite removes the -wal file when the last connection closes cleanly, so its absence shows
  // that the database was closed.
  EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-wal")) << "the connection was closed";
  EXPECT_EQ(row_count(db_path(), "pistons"), 6);

  // The next start finds the records and seeds nothing twice.
  ChildProcess again({QUENRA_PATH}, env(), out(), err());
  // Gives the second start time to load its page and run seeding again.
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(again.running()) << read_file(err());
  again.signal(SIGINT);
  EXPECT_EQ(again.wait_for(30s), 0) << read_file(err());
  EXPECT_EQ(row_count(db_path(), "pistons"), 6);
  EXPECT_EQ(row_count(db_path(), "shim_inventory"), 30);
}

// A desktop launcher passes what %U / %F expand to, and options of its own: none of them
// keeps the window from opening and its page from running.
TEST_F(WindowProcessTest, ArgumentsItDoesNotKnowAreIgnored) {
  // A URL with an escaped space, a path and two options, as a launcher might pass them.
  ChildProcess quenra({QUENRA_PATH, "file:///home/tuner/run%2001.csv", "/tmp/backup.json", "--new-window", "-x"}, env(),
                      out(), err());
  // Stops waiting once the thirty shims exist or once the program has exited, so an early crash
  // fails at once and shows its error output.
  ASSERT_TRUE(eventually([&] { return row_count(db_path(), "shim_inventory") == 30 || !quenra.running(); }, 90s))
      << read_file(err());
  quenra.signal(SIGTERM);
  EXPECT_EQ(quenra.wait_for(30s), 0) << read_file(err());
  // No usage text means the arguments were not treated as a mistake.
  EXPECT_EQ(read_file(err()).find("usage"), std::string::npos) << read_file(err());
}

TEST_F(WindowProcessTest, AFileWhereTheDataDirectoryShouldBeEndsWith101) {
  // A plain file takes the data directory's path, so creating the directory fails.
  write_file(tmp.path() / "data" / "com.corvane.quenra", "in the way");
  ChildProcess quenra({QUENRA_PATH}, env(), out(), err());
  EXPECT_EQ(quenra.wait_for(60s), 101);
  // rfind at position 0 checks that the error output starts with this text.
  EXPECT_EQ(read_file(err()).rfind("create app data dir: ", 0), 0u) << read_file(err());
}

TEST_F(WindowProcessTest, WithoutADisplayItEndsWith101) {
  auto no_display = env();
  // Empty values leave GTK no display to open, so making the window fails.
  no_display["DISPLAY"] = "";
  no_display["WAYLAND_DISPLAY"] = "";
  ChildProcess quenra({QUENRA_PATH}, no_display, out(), err());
  EXPECT_EQ(quenra.wait_for(30s), 101);
  EXPECT_EQ(read_file(err()).rfind("error while running Quenra: ", 0), 0u) << read_file(err());
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "data")) << "nothing was set up";
}

// Binding port 0 on loopback lets the kernel pick a free port; its number is read back and the
// socket is closed so the driver can bind it.
int free_port() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  close(sock);
  return ntohs(addr.sin_port);
}

// How the page's end-to-end tests attach: WebKitWebDriver starts `quenra --automation`.
TEST_F(WindowProcessTest, WebDriverDrivesTheRealWindow) {
  const char* driver_path = "/usr/bin/WebKitWebDriver";
  if (!std::filesystem::exists(driver_path)) GTEST_SKIP() << "webkit2gtk-driver is not installed";
  const int port = free_port();
  ChildProcess driver({driver_path, "--port=" + std::to_string(port)}, env(), out(), err());
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  // Polls /status until the driver listens.
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(client.Get("/status")); }, 20s)) << read_file(err());

  // The browser options make the driver start this program with --automation in place of a
  // browser.
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", QUENRA_PATH}, {"args", nlohmann::json::array({"--automation"})}}}}}}}};
  auto created = client.Post("/session", capabilities.dump(), "application/json");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  const auto session = nlohmann::json::parse(created->body)["value"];
  EXPECT_EQ(session["capabilities"]["browserName"], "Quenra");
  // The name and version come from the application info that the window sets when the session
  // starts.
  EXPECT_EQ(session["capabilities"]["browserVersion"], "0.1.1");
  const std::string base = "/session/" + session["sessionId"].get<std::string>();

  auto title = client.Get((base + "/title").c_str());
  ASSERT_TRUE(title);
  EXPECT_EQ(nlohmann::json::parse(title->body)["value"], "Quenra");
  auto url = client.Get((base + "/url").c_str());
  ASSERT_TRUE(url);
  EXPECT_EQ(nlohmann::json::parse(url->body)["value"], "quenra://app/index.html");

  const auto run_async = [&](const std::string& script) {
    const nlohmann::json body = {{"script", script}, {"args", nlohmann::json::array()}};
    auto res = client.Post((base + "/execute/async").c_str(), body.dump(), "application/json");
    // execute/async waits for the script to call its last argument; with no response the value is
    // the string "no answer", which fails the comparisons.
    return res ? nlohmann::json::parse(res->body)["value"] : nlohmann::json("no answer");
  };
  EXPECT_EQ(run_async("const done = arguments[0]; window.__quenraInvoke('seed_defaults', {})"
                      ".then(() => window.__quenraInvoke('list_pistons', {})).then((p) => done(p.length), done);"),
            6);
  EXPECT_EQ(
      run_async(
          "const done = arguments[0]; window.__quenraInvoke('nope', {}).then(done, (e) => done('rejected: ' + e));"),
      "rejected: Command nope not found");

  // Ending the session makes the driver close the view, which closes the window.
  auto ended = client.Delete(base.c_str());
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 200) << ended->body;
  driver.signal(SIGTERM);
  driver.wait_for(10s);
}

}  // namespace
}  // namespace quenra

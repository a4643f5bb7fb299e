// The program itself on a virtual display: it starts with a fresh data home, its page loads
// and seeds the database through the command road, and it ends cleanly, also when told to stop
// while it starts; nothing it starts holds a stop blocked; a start-up failure under a window
// still ends with its message and status 101; WebKitWebDriver can drive the window.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <SQLiteCpp/Database.h>

#include "child_process.h"
#include "display_relay.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/temp_dir.h"
#include "started_processes.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names of the headers above.
#include <X11/Xlib.h>

namespace quenra::window {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::eventually_every;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

int row_count(const std::filesystem::path& db_path, const char* table) {
  try {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(2000);
    return db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt();
  } catch (const std::exception&) {
    return -1;  // not there yet
  }
}

class WindowProcessTest : public ::testing::Test {
 protected:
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
    EXPECT_EQ(quenra.wait_for(30s), 0) << read_file(err());
  }
  EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-wal")) << "the connection was closed";
  EXPECT_EQ(row_count(db_path(), "pistons"), 6);

  // The next start finds the pistons and seeds them not twice. Its page's seeding shows in the
  // emptied shim inventory, which is filled again.
  {
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
    db.exec("DELETE FROM shim_inventory");
  }
  ChildProcess again({QUENRA_PATH}, env(), out(), err());
  ASSERT_TRUE(eventually([&] { return row_count(db_path(), "shim_inventory") == 30 || !again.running(); }, 90s))
      << read_file(err());
  again.signal(SIGINT);
  EXPECT_EQ(again.wait_for(30s), 0) << read_file(err());
  EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-wal")) << "the connection was closed";
  EXPECT_EQ(row_count(db_path(), "pistons"), 6);
  EXPECT_EQ(row_count(db_path(), "shim_inventory"), 30);
}

// The top-level windows mapped on this test's own display, seen as X reports them.
class MappedWindows {
 public:
  MappedWindows() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) {
      XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
      XFlush(display_);
    }
  }
  ~MappedWindows() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  MappedWindows(const MappedWindows&) = delete;
  MappedWindows& operator=(const MappedWindows&) = delete;

  // Waits until a window titled `title` is mapped, at most `limit`.
  bool wait_for(const std::string& title, std::chrono::milliseconds limit) {
    if (display_ == nullptr) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && title_of(event.xmap.window) == title) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{ConnectionNumber(display_), POLLIN, 0};
      poll(&readable, 1, static_cast<int>(left.count()));
    }
  }

 private:
  std::string title_of(Window window) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) == 0 || name == nullptr) return "";
    std::string title = name;
    XFree(name);
    return title;
  }
  Display* display_;
};

// A stop that comes while the program starts ends it as cleanly as a later one: status 0, and
// the database, if it was opened yet, closed with no write-ahead log left.
enum class Moment {
  AtSpawnWithSignalsHeld,
  AtItsFirstHandler,
  WhileItOpensTheDisplay,
  WhenItsWindowMaps,
  WhenItsDatabaseExists
};

struct EarlyStop {
  const char* name;
  Moment moment;
  int sig;
};

void PrintTo(const EarlyStop& stop, std::ostream* os) { *os << stop.name; }

class WindowEarlyStopTest : public WindowProcessTest, public ::testing::WithParamInterface<EarlyStop> {};

TEST_P(WindowEarlyStopTest, EndsWithStatusZeroAndTheDatabaseClosed) {
  const EarlyStop stop = GetParam();
  MappedWindows windows;
  std::optional<testing::DisplayRelay> relay;
  auto environment = env();
  if (stop.moment == Moment::WhileItOpensTheDisplay) {
    relay.emplace();
    ASSERT_TRUE(relay->ok());
    environment["DISPLAY"] = relay->display();
  }
  std::vector<int> held;
  if (stop.moment == Moment::AtSpawnWithSignalsHeld) held = {SIGTERM, SIGINT};
  ChildProcess quenra({QUENRA_PATH}, environment, out(), err(), held);
  switch (stop.moment) {
    case Moment::AtSpawnWithSignalsHeld: break;
    case Moment::AtItsFirstHandler:
      // Its handler in place is the earliest moment it can honour the stop. Looked at as often
      // as the machine allows: the moment is short.
      ASSERT_TRUE(eventually_every(
          1ms, [&] { return testing::catches_signal(quenra.pid(), stop.sig) || !quenra.running(); }, 60s));
      break;
    case Moment::WhileItOpensTheDisplay:
      // It waits for the display's answer, which the relay holds back until the signal is sent.
      ASSERT_TRUE(relay->wait_for_client(60s)) << read_file(err());
      quenra.signal(stop.sig);
      relay->release();
      break;
    case Moment::WhenItsWindowMaps: ASSERT_TRUE(windows.wait_for("Quenra", 90s)) << read_file(err()); break;
    case Moment::WhenItsDatabaseExists:
      ASSERT_TRUE(eventually_every(
          1ms, [&] { return std::filesystem::exists(db_path()) || !quenra.running(); }, 90s));
      break;
  }
  if (stop.moment != Moment::WhileItOpensTheDisplay) quenra.signal(stop.sig);
  EXPECT_EQ(quenra.wait_for(60s), 0) << read_file(err());
  EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-wal")) << "the connection was closed";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, WindowEarlyStopTest,
    ::testing::Values(EarlyStop{"SigintAtSpawnWithSignalsHeld", Moment::AtSpawnWithSignalsHeld, SIGINT},
                      EarlyStop{"SigtermAtSpawnWithSignalsHeld", Moment::AtSpawnWithSignalsHeld, SIGTERM},
                      EarlyStop{"SigintAtItsFirstHandler", Moment::AtItsFirstHandler, SIGINT},
                      EarlyStop{"SigtermWhileItOpensTheDisplay", Moment::WhileItOpensTheDisplay, SIGTERM},
                      EarlyStop{"SigintWhenItsWindowMaps", Moment::WhenItsWindowMaps, SIGINT},
                      EarlyStop{"SigintWhenItsDatabaseExists", Moment::WhenItsDatabaseExists, SIGINT}),
    [](const ::testing::TestParamInfo<EarlyStop>& info) { return std::string(info.param.name); });

// Nothing the window starts holds a stop blocked, however the program itself was started:
// WebKit's processes, and the session and accessibility buses it starts on a display that has
// none. A bus daemon that held SIGTERM would outlive the display that its launcher watches.
struct Launch {
  const char* name;
  std::vector<int> held;  // blocked when the program starts
};

void PrintTo(const Launch& launch, std::ostream* os) { *os << launch.name; }

class WindowChildSignalsTest : public WindowProcessTest, public ::testing::WithParamInterface<Launch> {};

TEST_P(WindowChildSignalsTest, NoProcessOfTheWindowHoldsAQuitSignal) {
  auto environment = env();
  environment["DBUS_SESSION_BUS_ADDRESS"] = "";  // as under Xvfb in CI: the program starts its own bus
  ChildProcess quenra({QUENRA_PATH}, environment, out(), err(), GetParam().held);
  ASSERT_TRUE(eventually([&] { return row_count(db_path(), "shim_inventory") == 30 || !quenra.running(); }, 90s))
      << read_file(err());
  const std::set<std::string> expected = {"quenra", "WebKitWebProces", "WebKitNetworkPr", "dbus-daemon",
                                          "at-spi-bus-laun"};
  std::vector<pid_t> processes;
  std::set<std::string> names;
  const bool all_there = eventually(
      [&] {
        processes = testing::started_processes();
        names.clear();
        for (pid_t pid : processes) names.insert(testing::process_name(pid));
        return std::includes(names.begin(), names.end(), expected.begin(), expected.end());
      },
      60s);
  std::string seen;
  for (const std::string& name : names) seen += " " + name;
  ASSERT_TRUE(all_there) << "started:" << seen;
  for (pid_t pid : processes) {
    for (int sig : {SIGTERM, SIGINT}) {
      EXPECT_FALSE(testing::blocks_signal(pid, sig)) << strsignal(sig) << " held by " << testing::describe_process(pid);
    }
  }
  quenra.signal(SIGTERM);
  EXPECT_EQ(quenra.wait_for(30s), 0) << read_file(err());
}

INSTANTIATE_TEST_SUITE_P(Launches, WindowChildSignalsTest,
                         ::testing::Values(Launch{"Plainly", {}}, Launch{"WithTheSignalsHeld", {SIGTERM, SIGINT}}),
                         [](const ::testing::TestParamInfo<Launch>& info) { return std::string(info.param.name); });

// A desktop launcher passes what %U / %F expand to, and options of its own: none of them
// keeps the window from opening and its page from running.
TEST_F(WindowProcessTest, ArgumentsItDoesNotKnowAreIgnored) {
  ChildProcess quenra({QUENRA_PATH, "file:///home/tuner/run%2001.csv", "/tmp/backup.json", "--new-window", "-x"}, env(),
                      out(), err());
  ASSERT_TRUE(eventually([&] { return row_count(db_path(), "shim_inventory") == 30 || !quenra.running(); }, 90s))
      << read_file(err());
  quenra.signal(SIGTERM);
  EXPECT_EQ(quenra.wait_for(30s), 0) << read_file(err());
  EXPECT_EQ(read_file(err()).find("usage"), std::string::npos) << read_file(err());
}

TEST_F(WindowProcessTest, AFileWhereTheDataDirectoryShouldBeEndsWith101) {
  write_file(tmp.path() / "data" / "com.corvane.quenra", "in the way");
  ChildProcess quenra({QUENRA_PATH}, env(), out(), err());
  EXPECT_EQ(quenra.wait_for(60s), 101);
  EXPECT_EQ(read_file(err()).rfind("create app data dir: ", 0), 0u) << read_file(err());
}

TEST_F(WindowProcessTest, WithoutADisplayItEndsWith101) {
  auto no_display = env();
  no_display["DISPLAY"] = "";
  no_display["WAYLAND_DISPLAY"] = "";
  ChildProcess quenra({QUENRA_PATH}, no_display, out(), err());
  EXPECT_EQ(quenra.wait_for(30s), 101);
  EXPECT_EQ(read_file(err()).rfind("error while running Quenra: ", 0), 0u) << read_file(err());
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "data")) << "nothing was set up";
}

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
  // Each request on a connection of its own; the client's guard bounds every wait for a reply.
  const auto request = [port](std::string_view method, const std::string& target, const std::string& body = {}) {
    testing::HeaderList headers;
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return testing::HttpConnection(port).call(method, target, body, headers);
  };
  ASSERT_TRUE(eventually([&] { return request("GET", "/status").has_value(); }, 20s)) << read_file(err());

  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", QUENRA_PATH}, {"args", nlohmann::json::array({"--automation"})}}}}}}}};
  auto created = request("POST", "/session", capabilities.dump());
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  const auto session = nlohmann::json::parse(created->body)["value"];
  EXPECT_EQ(session["capabilities"]["browserName"], "Quenra");
  EXPECT_EQ(session["capabilities"]["browserVersion"], "0.1.1");
  const std::string base = "/session/" + session["sessionId"].get<std::string>();

  auto title = request("GET", base + "/title");
  ASSERT_TRUE(title);
  EXPECT_EQ(nlohmann::json::parse(title->body)["value"], "Quenra");
  auto url = request("GET", base + "/url");
  ASSERT_TRUE(url);
  EXPECT_EQ(nlohmann::json::parse(url->body)["value"], "quenra://app/index.html");

  const auto run_async = [&](const std::string& script) {
    const nlohmann::json body = {{"script", script}, {"args", nlohmann::json::array()}};
    auto res = request("POST", base + "/execute/async", body.dump());
    return res ? nlohmann::json::parse(res->body)["value"] : nlohmann::json("no answer");
  };
  // Commands as the page sends them: POST /ipc/<command> to the page's own origin.
  const std::string post =
      "const done = arguments[0]; const post = (c) => fetch('/ipc/' + c, { method: 'POST', body: '{}' })"
      ".then(async (r) => ({ status: r.status, value: JSON.parse(await r.text()) }));";
  EXPECT_EQ(run_async(post + "post('seed_defaults').then(() => post('list_pistons')).then((r) => done(r.value.length), "
                             "(e) => done(String(e)));"),
            6);
  EXPECT_EQ(run_async(post + "post('nope').then(done, (e) => done(String(e)));"),
            (nlohmann::json{{"status", 400}, {"value", "Command nope not found"}}));

  auto ended = request("DELETE", base);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 200) << ended->body;
  driver.signal(SIGTERM);
  driver.wait_for(10s);
}

}  // namespace
}  // namespace quenra::window

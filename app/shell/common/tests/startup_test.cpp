// Start-up of the real program, seen from outside: the data directory, the database file, the
// messages and exit status of each failure. The devserver runs the same start-up as the
// window and needs no display.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/temp_dir.h"
#include "started_processes.h"

namespace quenra {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::HttpConnection;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class StartupTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> start(std::map<std::string, std::string> env) {
    std::filesystem::remove(out_file());  // no listening line left from an earlier start
    std::filesystem::remove(err_file());
    return std::make_unique<ChildProcess>(std::vector<std::string>{QUENRA_DEVSERVER_PATH, "--port", "0"}, env,
                                          out_file(), err_file());
  }
  std::filesystem::path out_file() const { return tmp.path() / "stdout.txt"; }
  std::filesystem::path err_file() const { return tmp.path() / "stderr.txt"; }
  // The port from the listening line, or 0 while there is none.
  int listening_port() const {
    const std::string out = read_file(out_file());
    const std::string prefix = "Quenra devserver listening on http://127.0.0.1:";
    return out.rfind(prefix, 0) == 0 && out.find('\n') != std::string::npos ? std::stoi(out.substr(prefix.size())) : 0;
  }
  TempDir tmp;
};

TEST_F(StartupTest, FirstStartCreatesTheDirectoryWithItsParentsAndTheDatabase) {
  const auto data_home = tmp.path() / "not" / "yet" / "there";
  auto child = start({{"XDG_DATA_HOME", data_home.string()}});
  ASSERT_TRUE(testing::eventually([&] { return listening_port() > 0 || !child->running(); }, 30s))
      << read_file(err_file());
  ASSERT_GT(listening_port(), 0) << read_file(err_file());

  const auto db_path = data_home / "com.corvane.quenra" / "quenra.sqlite";
  ASSERT_TRUE(std::filesystem::exists(db_path));
  auto seeded =
      HttpConnection(listening_port()).call("POST", "/ipc/seed_defaults", "{}", {{"Content-Type", "application/json"}});
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->status, 200) << seeded->body;

  child->signal(SIGTERM);
  EXPECT_EQ(child->wait_for(20s), 0) << read_file(err_file());
  // Closed cleanly: the write-ahead log is folded into the one file.
  EXPECT_FALSE(std::filesystem::exists(db_path.string() + "-wal"));
  SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM pistons").getInt(), 6);

  // A later start opens what is there and changes nothing by itself.
  auto again = start({{"XDG_DATA_HOME", data_home.string()}});
  ASSERT_TRUE(testing::eventually([&] { return listening_port() > 0 || !again->running(); }, 30s));
  again->signal(SIGINT);
  EXPECT_EQ(again->wait_for(20s), 0);
  SQLite::Database reopened(db_path.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(reopened.execAndGet("SELECT count(*) FROM pistons").getInt(), 6);
}

TEST_F(StartupTest, EachFailingStepEndsWithItsMessageAndStatus101) {
  struct Case {
    const char* what;
    std::function<std::map<std::string, std::string>(const std::filesystem::path&)> prepare;
    const char* message;
  };
  const std::string garbage = "this is a text file, not a database\n";
  const Case cases[] = {
      {"a file where the data directory should be",
       [](const std::filesystem::path& home) {
         write_file(home / "com.corvane.quenra", "x");
         return std::map<std::string, std::string>{{"XDG_DATA_HOME", home.string()}};
       },
       "create app data dir: "},
      {"a file where a parent of the data directory should be",
       [](const std::filesystem::path& home) {
         write_file(home / "file", "x");
         return std::map<std::string, std::string>{{"XDG_DATA_HOME", (home / "file" / "below").string()}};
       },
       "create app data dir: "},
      {"a quenra.sqlite that is not a database",
       [&garbage](const std::filesystem::path& home) {
         write_file(home / "com.corvane.quenra" / "quenra.sqlite", garbage + std::string(4096, 'z'));
         return std::map<std::string, std::string>{{"XDG_DATA_HOME", home.string()}};
       },
       "open database: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    auto child = start(c.prepare(home.path()));
    const auto status = child->wait_for(30s);
    const std::string err = read_file(err_file());
    EXPECT_EQ(status, 101) << err;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(read_file(out_file()), "") << "no server before the database is open";
  }
  // The unreadable file is left as it was.
  TempDir home;
  const auto db_path = home.path() / "com.corvane.quenra" / "quenra.sqlite";
  write_file(db_path, garbage);
  auto child = start({{"XDG_DATA_HOME", home.path().string()}});
  EXPECT_EQ(child->wait_for(30s), 101);
  EXPECT_EQ(read_file(db_path), garbage);
}

TEST_F(StartupTest, SigtermOrSigintEndsItPromptlyWithTheDatabaseClosed) {
  struct Case {
    const char* what;
    int signal;
    bool while_trickling;  // else right after start, before the database is open or it listens
  };
  const Case cases[] = {
      {"SIGTERM right after start", SIGTERM, false},
      {"SIGINT right after start", SIGINT, false},
      {"SIGTERM while a client trickles its request", SIGTERM, true},
      {"SIGINT while a client trickles its request", SIGINT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const auto db_path = home.path() / "com.corvane.quenra" / "quenra.sqlite";
    auto child = start({{"XDG_DATA_HOME", home.path().string()}});
    std::atomic<bool> done{false};
    std::thread trickler;
    if (c.while_trickling) {
      ASSERT_TRUE(testing::eventually([&] { return listening_port() > 0 || !child->running(); }, 30s));
      const int port = listening_port();
      ASSERT_GT(port, 0) << read_file(err_file());
      auto client = std::make_shared<HttpConnection>(port);
      ASSERT_TRUE(client->connected());
      const std::string request = "POST /ipc/seed_defaults HTTP/1.1\r\nHost: " + client->host() +
                                  "\r\nContent-Length: 2\r\nX-Slow: " + std::string(300, 's') + "\r\n\r\n{}";
      ASSERT_TRUE(client->send(request.substr(0, 1)));
      trickler = std::thread([client, request, &done] {
        for (std::size_t at = 1; at < request.size() && !done; ++at) {
          std::this_thread::sleep_for(100ms);  // the trickle's pace, not a wait
          if (!client->send(request.substr(at, 1))) break;
        }
      });
      // The request is under way once the server has taken the connection and read what came.
      EXPECT_TRUE(testing::eventually(
          [&] { return testing::has_read_all_of(child->pid(), port, client->local_port()) || !child->running(); },
          30s));
      // A handler takes the signal, on whichever thread it comes.
      EXPECT_TRUE(testing::catches_signal(child->pid(), c.signal));
    } else {
      // As soon as the program has its handler: before that it would simply be killed.
      ASSERT_TRUE(testing::eventually(
          [&] { return testing::catches_signal(child->pid(), c.signal) || !child->running(); }, 30s));
    }
    child->signal(c.signal);
    const auto status = child->wait_for(10s);  // a guard against hanging; it ends in moments
    done = true;
    if (trickler.joinable()) trickler.join();
    EXPECT_EQ(status, 0) << read_file(err_file());
    EXPECT_TRUE(std::filesystem::exists(db_path));
    EXPECT_FALSE(std::filesystem::exists(db_path.string() + "-wal")) << "the database was closed";
  }
}

TEST_F(StartupTest, ARelativeXdgDataHomeIsIgnored) {
  TempDir home;
  auto child = start({{"XDG_DATA_HOME", "relative/data"}, {"HOME", home.path().string()}});
  ASSERT_TRUE(testing::eventually([&] { return listening_port() > 0 || !child->running(); }, 30s))
      << read_file(err_file());
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".local" / "share" / "com.corvane.quenra" / "quenra.sqlite"));
  child->signal(SIGTERM);
  EXPECT_EQ(child->wait_for(20s), 0);
}

}  // namespace
}  // namespace quenra

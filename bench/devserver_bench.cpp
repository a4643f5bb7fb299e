// The development server as a client meets it over loopback, with the real command handler on
// a database file: a call on a fresh connection and on a kept-alive one (one that takes no
// state, and one that does, through the call threads); a call beside 64
// connections that trickle their requests and 1000 idle ones, and beside 4200 slow heads at the
// connection bound; identity_calibration beside a 4096-point import and beside a save that
// waits in SQLite's busy wait. bench/devserver_load.py measures the bounds on the whole that do
// not fit a loop (bursts, endless chunk lines, stalled bodies) against the real program.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quenra/commands/invoke.h"
#include "quenra/devserver/devserver.h"
#include "quenra/devserver/limits.h"
#include "quenra/testing/http_client.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/temp_store.h"

namespace quenra {
namespace {

using devserver::kLimits;
using testing::HttpConnection;

void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// The server on a free port, in front of invoke_handler and a store with one vehicle and shock.
class Served {
 public:
  Served() : state_(new DbState{{}, testing::open_store(dir_)}), context_(build_context(AssetTable{})) {
    for (const auto& [command, args] :
         {std::pair<std::string, std::string>{"seed_defaults", "{}"},
          {"save_vehicle", "{\"vehicle\":" + testing::vehicle_json("veh-1") + "}"},
          {"save_shock", R"({"vehicleId":"veh-1","corner":"FrontLeft","shock":)" + testing::shock_json() + "}"}}) {
      must(invoke_handler(state_.get(), command, args).ok, command);
    }
    auto made = devserver::make_devserver(
        context_,
        [this](std::string_view command, std::string_view args) { return invoke_handler(state_.get(), command, args); },
        0);
    must(made.ok(), "make_devserver");
    server_ = std::move(*made);
    // The port that 0 picked is on the listening line; standard output goes to a pipe meanwhile.
    int out[2];
    must(pipe(out) == 0, "pipe");
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(out[1], 1);
    loop_ = std::thread([this] { server_->run([] {}); });
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line += c;
    dup2(saved, 1);
    close(saved);
    close(out[0]);
    close(out[1]);
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }
  ~Served() {
    server_->request_quit();
    loop_.join();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  int port() const { return port_; }
  std::string database_path() const { return dir_.file("quenra.sqlite").string(); }

 private:
  testing::TempDir dir_;  // declared first: removed after the database in it has closed
  std::unique_ptr<DbState> state_;
  AppContext context_;
  std::unique_ptr<Backend> server_;
  std::thread loop_;
  int port_ = 0;
};

void call_identity(HttpConnection& conn, const testing::HeaderList& headers = {}) {
  auto reply = conn.call("POST", "/ipc/identity_calibration", "{}", headers);
  must(reply && reply->status == 200, "identity_calibration");
}

// Calls on one kept-alive connection; its hundredth reply closes it, so a new one is made
// before, outside the timing.
class KeptAlive {
 public:
  explicit KeptAlive(int port) : port_(port), conn_(std::make_unique<HttpConnection>(port)) {}
  void call_identity(benchmark::State& bench) {
    if (++calls_ == 99) {
      bench.PauseTiming();
      conn_ = std::make_unique<HttpConnection>(port_);
      calls_ = 1;
      bench.ResumeTiming();
    }
    quenra::call_identity(*conn_);
  }

 private:
  int port_;
  std::unique_ptr<HttpConnection> conn_;
  int calls_ = 0;
};

void BM_CallOnAFreshConnection(benchmark::State& bench) {
  Served served;
  for (auto _ : bench) {
    HttpConnection conn(served.port());
    call_identity(conn, {{"Connection", "close"}});
  }
}
BENCHMARK(BM_CallOnAFreshConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CallOnAKeptAliveConnection(benchmark::State& bench) {
  Served served;
  KeptAlive conn(served.port());
  for (auto _ : bench) conn.call_identity(bench);
}
BENCHMARK(BM_CallOnAKeptAliveConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A call that takes the state goes through the call threads' queue.
void BM_StateCallOnAKeptAliveConnection(benchmark::State& bench) {
  Served served;
  auto conn = std::make_unique<HttpConnection>(served.port());
  int calls = 0;
  for (auto _ : bench) {
    if (++calls == kLimits.requests_per_connection - 1) {
      bench.PauseTiming();
      conn = std::make_unique<HttpConnection>(served.port());
      calls = 1;
      bench.ResumeTiming();
    }
    auto reply = conn->call("POST", "/ipc/list_vehicles", "{}");
    must(reply && reply->status == 200, "list_vehicles");
  }
}
BENCHMARK(BM_StateCallOnAKeptAliveConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Fewer iterations than the 5 s idle timeout and the 10 s request deadline allow.
void BM_CallBesideTricklersAndIdleConnections(benchmark::State& bench) {
  Served served;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  must(files.rlim_cur >= 2 * 1064 + 64, "too few open files allowed");
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<HttpConnection>(served.port()));
  const std::string request =
      "POST /ipc/identity_calibration HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port()) +
      "\r\nContent-Length: 2\r\nX-Padding: " + std::string(4000, 'p') + "\r\n\r\n{}";
  std::vector<std::unique_ptr<HttpConnection>> tricklers;
  for (int i = 0; i < 64; ++i) {
    tricklers.push_back(std::make_unique<HttpConnection>(served.port()));
    tricklers.back()->send(request.substr(0, 1));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t at = 1; at + 1 < request.size() && !done; ++at) {
      for (auto& trickler : tricklers) trickler->send(request.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (auto _ : bench) {
    HttpConnection conn(served.port());
    call_identity(conn, {{"Connection", "close"}});
  }
  done = true;
  trickle.join();
}
BENCHMARK(BM_CallBesideTricklersAndIdleConnections)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

// Beside more connections than the bound, each sending its head a byte a second: every call on
// a fresh connection closes the one that has waited longest, and is answered. Fewer iterations
// than there are slow heads, and than the 10 s request deadline allows.
void BM_CallBesideSlowHeadsAtTheBound(benchmark::State& bench) {
  constexpr int kSlow = static_cast<int>(kLimits.max_connections) + 104;
  Served served;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  must(files.rlim_cur >= 2 * kSlow + kLimits.spare_files, "too few open files allowed");
  const std::string head =
      "POST /ipc/identity_calibration HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port()) +
      "\r\nX-Slow: " + std::string(60, 's');
  std::vector<std::unique_ptr<HttpConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<HttpConnection>(served.port()));
    slow.back()->send(head.substr(0, 1));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t at = 1; at < head.size() && !done; ++at) {
      for (auto& conn : slow) conn->send(head.substr(at, 1));
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  int answered = 0;
  for (auto _ : bench) {
    HttpConnection conn(served.port());
    auto reply = conn.call("POST", "/ipc/identity_calibration", "{}", {{"Connection", "close"}});
    if (reply && reply->status == 200) ++answered;
  }
  done = true;
  trickle.join();
  bench.counters["answered"] = answered;
}
BENCHMARK(BM_CallBesideSlowHeadsAtTheBound)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(100);

// A slow call runs again and again on a connection of its own while identity_calibration is
// called on another.
void identity_beside(benchmark::State& bench, Served& served, const std::string& command, const std::string& args) {
  std::atomic<bool> done{false};
  std::atomic<int> slow_calls{0};
  std::thread slow([&] {
    HttpConnection conn(served.port());
    while (!done) {
      auto reply = conn.call("POST", "/ipc/" + command, args);
      if (!reply) return;
      ++slow_calls;
    }
  });
  KeptAlive conn(served.port());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the slow call is under way
  for (auto _ : bench) conn.call_identity(bench);
  done = true;
  slow.join();
  bench.counters["slow_calls"] = slow_calls.load();
}

void BM_IdentityBesideAnImport(benchmark::State& bench) {
  Served served;
  identity_beside(bench, served, "import_run_and_correct",
                  testing::import_args(testing::run_json("run-4096", "veh-1", "FrontLeft", "fox-2.5-hf",
                                                         testing::curve_of_points(4096))));
}
BENCHMARK(BM_IdentityBesideAnImport)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IdentityBesideABusySave(benchmark::State& bench) {
  Served served;
  SQLite::Database other(served.database_path(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");  // every save waits for this lock until SQLite's busy timeout
  identity_beside(bench, served, "save_vehicle", "{\"vehicle\":" + testing::vehicle_json("veh-2") + "}");
  other.exec("ROLLBACK");
}
BENCHMARK(BM_IdentityBesideABusySave)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace quenra

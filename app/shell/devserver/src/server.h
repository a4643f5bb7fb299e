#pragma once
// The development server's shared part: the io context and its loop, the listening socket and
// its accept, the request checks' facts, the budget, the connection table, and the hand-off of
// each command call to the call pool and of its answer back to its session (PendingCall). The
// connections themselves are the sessions' (session.h).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/error.hpp>

#include "call_pool.h"
#include "connection_table.h"
#include "memory_budget.h"
#include "pending_call.h"
#include "quenra/devserver/devserver.h"
#include "quenra/devserver/limits.h"
#include "quenra/shell/backend.h"
#include "request_checks.h"

namespace quenra::devserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Every connection lives on the one io thread, so none needs a strand, and every handler runs
// on the io context's own executor: a strand, or a type-erased executor, allocates as it hands a
// handler on, in places (a destructor among them) where no failure can be caught.
using Executor = asio::io_context::executor_type;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

class Server {
 public:
  Server(const AppContext& context, Dispatcher dispatcher);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  bool bind(int port, std::string& error);
  int run(const std::function<void()>& on_ready);
  // Stops the loop where it is: connections half read, lingering or idle are dropped with it,
  // and a call that waits for the database gives up. Before `run`, it makes `run` return at once.
  void request_quit();
  int port() const { return bound_port_; }

  const ServerFacts& facts() const { return facts_; }
  const AssetTable& assets() const { return context_.assets; }
  // Queues the call, or answers it at once (a call that takes no state, or one refused): then
  // false, and its answer is in it. A queued call's session is given its answer when it has run
  // (Session::deliver_answer), or withdraws it when it waited too long.
  bool queue_call(const std::shared_ptr<PendingCall>& call) noexcept;

  MemoryBudget& budget() { return budget_; }
  ConnectionTable& table() { return table_; }
  CallPool& calls() { return calls_; }

 private:
  // The accept's handlers (server.cpp).
  struct Accepted;
  struct AcceptRetry;

  // Throws when there is no memory for it, which leaves it unarmed.
  void arm_accept();
  void on_accept(const boost::beast::error_code& ec, Socket socket);
  void admit(Socket socket);
  void run_to_answer(PendingCall& call) noexcept;
  void run_and_count_reply(PendingCall& call);
  void run_writing_call(PendingCall& call);
  bool expects_large_reply(std::string_view command);
  void note_reply(std::string_view command, std::size_t bytes) noexcept;
  void run_io();

  const AppContext& context_;
  Dispatcher dispatcher_;
  std::atomic<bool> stopping_{false};
  // Before the io context and the pool: a session or call leaving with them gives its room back.
  MemoryBudget budget_{BudgetBounds{.bodies = kLimits.held_bytes + kLimits.small_body_reserve,
                                    .body_reserve = kLimits.small_body_reserve,
                                    .small_body = kLimits.small_body,
                                    .replies = kLimits.replies,
                                    .reply_reserve = kLimits.reply_reserve,
                                    .small_reply = kLimits.small_reply}};
  ConnectionTable table_;
  CallPool calls_{kLimits.queued_calls, [this] { return budget_.room_for_large_reply(); }};
  // The commands whose last reply was large: their next call is expected to answer one too.
  std::mutex large_replies_mutex_;
  std::set<std::string, std::less<>> large_replies_;
  bool accept_armed_ = false;  // on the io thread; before the io context, whose handlers clear it
  asio::io_context ioc_{1};
  Acceptor acceptor_{ioc_};
  std::optional<asio::basic_signal_set<Executor>> signals_;
  Timer accept_retry_{ioc_};
  int bound_port_ = -1;
  std::string hosts_[2];
  ServerFacts facts_;  // what the request checks know of this server
};

}  // namespace quenra::devserver

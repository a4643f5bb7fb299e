#include "server.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include <signal.h>

#include "connection_bound.h"
#include "quenra/devserver/server_process.h"
#include "quenra/shell/assets.h"
#include "quenra/shell/ipc.h"
#include "quenra/shell/memory_reserve.h"
#include "session.h"

namespace quenra::devserver {
namespace {

Reply too_many_calls() { return ipc_refusal(503, "command refused: too many calls are waiting"); }
Reply no_room_for_reply() { return ipc_refusal(503, call_refusal_text(CallRefusal::no_room_for_reply)); }

// The handlers that arm the accept carry this: while one of them exists the accept is armed,
// or about to be (after a failed accept, its retry waits). When the handler runs, or is dropped
// unrun (Asio could not make the accepted socket, say), the io loop sees it and arms it again.
class AcceptTicket {
 public:
  explicit AcceptTicket(bool& armed) noexcept : armed_(&armed) { armed = true; }
  AcceptTicket(AcceptTicket&& other) noexcept : armed_(std::exchange(other.armed_, nullptr)) {}
  AcceptTicket& operator=(AcceptTicket&&) = delete;
  ~AcceptTicket() { end(); }
  void end() noexcept {
    if (armed_ != nullptr) *std::exchange(armed_, nullptr) = false;
  }

 private:
  bool* armed_;
};

// Memory from the heap, as the C++ runtime gives it.
template <class T>
struct HeapAllocator {
  using value_type = T;
  HeapAllocator() = default;
  template <class U>
  HeapAllocator(const HeapAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* block, std::size_t) noexcept { ::operator delete(block); }
  template <class U>
  bool operator==(const HeapAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace

// The accept's handlers take their memory from the heap each time, never from Asio's own
// recycled blocks, so that a failure to arm the accept is met, like every other, by the io loop.
struct Server::Accepted {
  using allocator_type = HeapAllocator<void>;
  allocator_type get_allocator() const noexcept { return {}; }
  void operator()(const boost::beast::error_code& ec, Socket socket) {
    ticket.end();
    server->on_accept(ec, std::move(socket));
  }
  Server* server;
  AcceptTicket ticket;
};
struct Server::AcceptRetry {
  using allocator_type = HeapAllocator<void>;
  allocator_type get_allocator() const noexcept { return {}; }
  void operator()(const boost::beast::error_code& ec) {
    ticket.end();
    if (!ec) server->arm_accept();
  }
  Server* server;
  AcceptTicket ticket;
};

Server::Server(const AppContext& context, Dispatcher dispatcher)
    : context_(context), dispatcher_(std::move(dispatcher)), table_(connection_bound(file_limit())) {
  facts_.dispatcher = &dispatcher_;
  budget_.on_reply_room([this] { calls_.reply_room_changed(); });
  signals_.emplace(ioc_, SIGTERM, SIGINT);
}

Server::~Server() {
  hand_back_quit_signals([this] { signals_.reset(); });
}

bool Server::bind(int port, std::string& error) {
  boost::beast::error_code ec;
  if (port < 0 || port > 65535) ec = asio::error::invalid_argument;
  const tcp::endpoint at(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  if (!ec) acceptor_.open(at.protocol(), ec);
  // No SO_REUSEPORT: a second server on a taken port fails instead of silently sharing it.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return false;
  }
  bound_port_ = acceptor_.local_endpoint().port();
  const std::string port_text = std::to_string(bound_port_);
  hosts_[0] = "127.0.0.1:" + port_text;
  hosts_[1] = "localhost:" + port_text;
  facts_.hosts[0] = hosts_[0];
  facts_.hosts[1] = hosts_[1];
  return true;
}

int Server::run(const std::function<void()>& on_ready) {
  if (table_.bound() == 0) {
    std::fprintf(stderr,
                 "quenra-devserver: a limit of %llu open files leaves no room for a connection beside the %zu "
                 "descriptors the server keeps for itself\n",
                 static_cast<unsigned long long>(file_limit()), kLimits.own_files);
    return 1;
  }
  // SIGTERM and SIGINT stop the server through the signal set's handler; one that came before
  // the set was there was noted by the process's own.
  signals_->async_wait([this](const boost::beast::error_code& ec, int) {
    if (!ec) request_quit();
  });
  if (quit_came_early()) request_quit();
  if (calls_.start(kLimits.call_threads) == 0) {
    std::fprintf(stderr, "quenra-devserver: cannot start the threads that run the calls\n");
    return 1;
  }
  on_ready();
  std::printf("Quenra devserver listening on http://127.0.0.1:%d/\n", bound_port_);
  std::fflush(stdout);
  run_io();
  // A call under way still has the database; it ends (it sees the stop) before start-up
  // closes it.
  calls_.join();
  return 0;
}

void Server::request_quit() {
  stopping_ = true;
  budget_.stop_waits();
  ioc_.stop();
}

void Server::arm_accept() { acceptor_.async_accept(Accepted{this, AcceptTicket(accept_armed_)}); }

// Serves until the loop is stopped. A handler that fails (out of memory, say) ends its own
// connection as it leaves the loop; the rest go on, and the reserve is taken again. Whatever
// failed, the accept is armed again before the loop goes on; while there is no memory for
// it, the loop serves the others a moment and tries again.
void Server::run_io() {
  for (;;) {
    try {
      if (!accept_armed_) arm_accept();
    } catch (const std::exception&) {
      // No memory to arm it: the loop comes back to it.
    }
    try {
      if (accept_armed_) {
        ioc_.run();
      } else {
        ioc_.run_for(kLimits.accept_retry);
      }
    } catch (...) {
      rearm_memory_reserve();
    }
    if (ioc_.stopped()) return;
  }
}

void Server::on_accept(const boost::beast::error_code& ec, Socket socket) {
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors, say: tried again in a moment, the wait holding the accept's place.
    accept_retry_.expires_after(kLimits.accept_retry);
    accept_retry_.async_wait(AcceptRetry{this, AcceptTicket(accept_armed_)});
    return;
  }
  try {
    admit(std::move(socket));
  } catch (const std::exception&) {
    // Out of memory for one more connection: it is closed, the server goes on, and the reserve
    // is taken again.
    rearm_memory_reserve();
  }
  arm_accept();
}

void Server::admit(Socket socket) {
  // At the bound a lingering connection makes room, else the one waiting longest; with none,
  // the new one is closed.
  std::shared_ptr<ConnectionTable::Member> to_close;
  if (!table_.admit(to_close)) return;
  if (to_close) to_close->close_to_make_room();
  std::shared_ptr<Session> session;
  try {
    session = std::make_shared<Session>(*this, std::move(socket));
  } catch (...) {
    table_.uncount();  // counted in, but never a session to leave the table
    throw;
  }
  session->start();
}

bool Server::queue_call(const std::shared_ptr<PendingCall>& call) noexcept {
  call->limits.stop = &stopping_;
  try {
    // A call that takes no state waits for nothing: answered here, beside the queue, at once.
    if (call->command.facts.stateless) {
      run_to_answer(*call);
      return false;
    }
    CallPool::Call queued;
    queued.owner = call->session.get();
    queued.large = call->body.size() > kLimits.large_call || args_parse_cost(call->body) > kLimits.large_call;
    call->large = queued.large;
    // Looked up as the call is queued, so that it sees the last reply of its command before it.
    call->command.large_reply = expects_large_reply(call->command.name);
    queued.large_reply = call->command.large_reply;
    // The answer goes to the io thread in memory set aside for it: the call's thread cannot fail
    // to hand it over.
    queued.work = [this, call] { run_to_answer(*call); };
    queued.hand_over = [this, call] {
      call->answer_memory.post(ioc_.get_executor(), [call] { call->session->deliver_answer(*call); });
    };
    if (calls_.post(queued)) return true;
    call->reply = too_many_calls();
    call->ending = Ending::reply_then_close;
  } catch (const std::exception&) {
    call->answer_out_of_memory();
  }
  return false;
}

// Leaves an answer in the call however it ends, then takes the memory policy's one step.
void Server::run_to_answer(PendingCall& call) noexcept {
  try {
    if (call.command.facts.writes) {
      run_writing_call(call);
    } else {
      run_and_count_reply(call);
    }
  } catch (...) {
    call.answer_out_of_memory();
  }
  settle_memory_after_call(call.large);
}

// A large reply that finds no room in the replies' share waits its turn on the call's thread
// (the pool runs one such call at a time); one that finds none within kLimits.reply_room_wait, or a
// small one that finds none, is dropped and its own client told so, so that no call waits for
// long for clients that do not read.
void Server::run_and_count_reply(PendingCall& call) {
  Reply answer = answer_ipc(dispatcher_, call.command.name, call.body, call.limits).reply;
  note_reply(call.command.name, answer.body.size());
  // The arguments are done with before the reply is written.
  std::string().swap(call.body);
  call.body_hold.release();
  auto hold = budget_.take_reply(answer.body.size(), Clock::now() + kLimits.reply_room_wait);
  if (!hold) {
    call.reply = no_room_for_reply();
    return;
  }
  call.reply = std::move(answer);
  call.reply_hold = std::move(*hold);
}

// A writing call cannot wait for its reply's room once its writes are committed, nor be refused
// then: a small reply's room is taken before it runs, and it is refused unrun when there is none;
// an answer larger than that finds its room before the commit or is refused with nothing stored
// (PendingCall::hold). Past the commit nothing here can fail.
void Server::run_writing_call(PendingCall& call) {
  auto room = budget_.try_take_reply(kLimits.small_reply);
  if (!room) {
    call.reply = no_room_for_reply();
    return;
  }
  call.reply_hold = std::move(*room);
  call.budget = &budget_;
  call.limits.answer_room = &call;
  IpcAnswer answer = answer_ipc(dispatcher_, call.command.name, call.body, call.limits);
  call.committed = answer.committed;
  note_reply(call.command.name, answer.reply.body.size());
  std::string().swap(call.body);
  call.body_hold.release();
  call.reply_hold.shrink_to(answer.reply.body.size());
  call.reply = std::move(answer.reply);
}

bool Server::expects_large_reply(std::string_view command) {
  std::lock_guard lock(large_replies_mutex_);
  return large_replies_.contains(command);
}

void Server::note_reply(std::string_view command, std::size_t bytes) noexcept {
  try {
    std::lock_guard lock(large_replies_mutex_);
    const auto it = large_replies_.find(command);
    if (bytes <= kLimits.small_reply) {
      if (it != large_replies_.end()) large_replies_.erase(it);
    } else if (it == large_replies_.end()) {
      large_replies_.emplace(command);  // only a command that answers large replies is kept
    }
  } catch (const std::exception&) {
    // Out of memory: the next call is expected as the last was.
  }
}

}  // namespace quenra::devserver

#include "quenra/shell/devserver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "body_admission.h"
#include "call_pool.h"
#include "connection_table.h"
#include "handler_memory.h"
#include "memory_budget.h"
#include "quenra/shell/assets.h"
#include "quenra/shell/ipc.h"
#include "quenra/shell/memory_reserve.h"
#include "quenra/shell/reply.h"
#include "quenra/shell/server_process.h"
#include "request_checks.h"

namespace quenra {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every connection lives on the one io thread, so none needs a strand, and every handler runs
// on the io context's own executor: a strand, or a type-erased executor, allocates as it hands a
// handler on, in places (a destructor among them) where no failure can be caught.
using Executor = asio::io_context::executor_type;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Stream = beast::basic_stream<tcp, Executor>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

// The bounds that keep any one client from holding the server, each stated here alone.
constexpr auto kIdleTimeout = 5s;       // for the first byte of a connection's first or next request
constexpr auto kRequestDeadline = 10s;  // from a request's first byte to its last,
constexpr auto kTimePerBodyMiB = 1s;    // and a second more for each MiB of body that has come
constexpr auto kReplyDeadline = 10s;    // for writing the reply
// The longest a large reply waits for its turn in the replies' share: long enough for the large
// replies held before it to be written.
constexpr auto kReplyRoomWait = 2 * kReplyDeadline;
// From the moment a call's arguments are whole: the longest it waits for a call thread, and
// then for the database (its lock, or the file's lock held by another program). Past it the
// call is answered 503.
constexpr auto kCallWait = 10s;
// Once a connection ends, what the client still sends is dropped until it closes, falls quiet
// for a while, or sends too much or for too long. A client that sends a refused body of 48 MiB
// on a busy machine may take seconds before it reads the refusal.
constexpr auto kLingerQuiet = 5s;
constexpr auto kLingerTime = 30s;
constexpr std::size_t kLingerBytes = 128u << 20;
constexpr std::size_t kDropChunk = 65536;       // dropped at a time
constexpr std::uint32_t kHeadLimit = 1u << 20;  // request line and headers together
// A head up to this size is read in the connection's own buffer; a longer one takes room for
// the whole head limit from the budget first, so stalled long heads cannot add up unbounded.
constexpr std::size_t kSmallHead = 16384;
constexpr int kRequestsPerConnection = 100;
// The budget (memory_budget.h): large bodies and long heads within kDevServerHeldBytes, and
// beside them 16 MiB that only bodies up to 64 KiB (a page's calls) may take; replies within
// 128 MiB of their own, of which the last 16 MiB only replies up to 1 MiB (the page's files,
// small results) may take.
constexpr std::size_t kSmallBodyReserve = 16u << 20;
constexpr BudgetBounds kBudget{.bodies = kDevServerHeldBytes + kSmallBodyReserve,
                               .body_reserve = kSmallBodyReserve,
                               .small_body = 65536,
                               .replies = 128u << 20,
                               .reply_reserve = 16u << 20,
                               .small_reply = 1u << 20};
// A call whose body, or the parse of its arguments, passes this is large: it runs with no
// other large one beside it, and the memory it used is handed back to the system after
// (settle_memory_after_call).
constexpr std::size_t kLargeCall = 1u << 20;
// While a body is read the buffer holds what the parser cannot use yet: a chunk line, with its
// extensions, or the trailer section. A client that asks to be told to go on is told so once
// the budget has room for this much of its body.
constexpr std::size_t kBodyBufferLimit = 65536;
// Read at a time before it is counted, as much as a head: more when room is held for more.
constexpr std::size_t kReadChunk = 16384;
// After a failed accept (out of descriptors, say), or when there was no memory to arm it.
constexpr auto kAcceptRetry = 100ms;

// The connections the server may keep open: its bound, or fewer when the limit on open files
// leaves no room for them beside the descriptors kept for the rest (server_process.h raises it).
std::size_t connection_bound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024 - kDevServerSpareFiles;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kDevServerMaxConnections + kDevServerSpareFiles) {
    return kDevServerMaxConnections;
  }
  return static_cast<std::size_t>(std::max<rlim_t>(limit.rlim_cur, 2 * kDevServerSpareFiles) - kDevServerSpareFiles);
}

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// How a connection goes on once its reply is written: as the client asked (kept alive or not),
// or closed, as after a refusal, which may leave a body unread.
enum class Ending : std::uint8_t { as_asked, close };

// The replies of a server that has no room for more, each a 503.
Reply too_many_calls() { return refuse_ipc(503, "command refused: too many calls are waiting"); }
Reply no_room_for_arguments() { return refuse_ipc(503, "command refused: no room for the arguments at the moment"); }
Reply no_room_for_reply() { return refuse_ipc(503, "command refused: no room for the reply at the moment"); }
Reply waited_too_long() { return refuse_ipc(503, call_refusal_text(CallRefusal::waited_too_long)); }
Reply out_of_memory() { return refuse_ipc(503, call_refusal_text(CallRefusal::out_of_memory)); }

// Beast's string body, but its reader reserves nothing for a declared length: the session
// grows the string itself as the bytes come, each step counted in the budget before it is parsed.
struct ArrivingBody {
  using value_type = std::string;
  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      // Room was made for these before they were parsed (Session::count_arrived).
      std::size_t n = 0;
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
        n += buffer.size();
      }
      ec = {};
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using Request = http::request<ArrivingBody>;

// Beast's parser, which would throw on a header field too large for its fields to hold (over
// 64 KiB), or when there is no memory to keep one; here either ends the head with an error instead.
class RequestParser final : public http::request_parser<ArrivingBody> {
 public:
  static constexpr std::size_t kFieldLimit = 65535 - 2;
  bool field_too_large() const { return field_too_large_; }
  bool out_of_memory() const { return out_of_memory_; }

 private:
  void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                     beast::error_code& ec) override {
    if (name_string.size() > kFieldLimit || value.size() > kFieldLimit) {
      field_too_large_ = true;
      ec = http::error::header_limit;
      return;
    }
    try {
      get().insert(name, name_string, value);
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
      ec = http::error::header_limit;
    }
  }

  bool field_too_large_ = false;
  bool out_of_memory_ = false;
};

class Session;

// A command call whose arguments have come whole, and then its answer.
struct PendingCall {
  PendingCall(std::shared_ptr<Session> owner, std::string name, std::string arguments, MemoryBudget::Hold hold,
              CallLimits call_limits)
      : session(std::move(owner)),
        command(std::move(name)),
        body(std::move(arguments)),
        body_hold(std::move(hold)),
        limits(call_limits),
        out_of_memory_reply(out_of_memory()) {}

  // The answer when memory runs out on the way to it. Made before the call is queued, so that
  // the thread that runs the call always has one to give, and the connection one to send.
  void answer_out_of_memory() noexcept {
    std::string().swap(body);
    body_hold.release();
    reply = std::move(out_of_memory_reply);
    reply_hold.release();
    ending = Ending::close;
  }

  std::shared_ptr<Session> session;
  std::string command;  // as its target names it, percent-encoded
  std::string body;
  MemoryBudget::Hold body_hold;
  CallLimits limits;
  bool large = false;  // see kLargeCall
  Reply reply;
  MemoryBudget::Hold reply_hold;  // the reply's bytes in the replies' share
  Ending ending = Ending::as_asked;
  Reply out_of_memory_reply;
  // The call's thread hands the answer to the io thread in this.
  HandlerMemory answer_memory;
};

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

// What the connections share: the io context, the listening socket, the checks, the budget,
// the connection table and the calls.
class Server {
 public:
  Server(const AppContext& context, Dispatcher dispatcher)
      : context_(context), dispatcher_(std::move(dispatcher)), table_(connection_bound()) {
    facts_.dispatcher = &dispatcher_;
    budget_.on_reply_room([this] { calls_.reply_room_changed(); });
    signals_.emplace(ioc_, SIGTERM, SIGINT);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  ~Server() {
    hand_back_quit_signals([this] { signals_.reset(); });
  }

  bool bind(int port, std::string& error) {
    beast::error_code ec;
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

  int run(const std::function<void()>& on_ready) {
    // SIGTERM and SIGINT stop the server through the signal set's handler; one that came before
    // the set was there was noted by the process's own.
    signals_->async_wait([this](const beast::error_code& ec, int) {
      if (!ec) request_quit();
    });
    if (quit_came_early()) request_quit();
    if (calls_.start(kDevServerCallThreads) == 0) {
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

  // Stops the loop where it is: connections half read, lingering or idle are dropped with it,
  // and a call that waits for the database gives up. Before `run`, it makes `run` return at once.
  void request_quit() {
    stopping_ = true;
    budget_.stop_waits();
    ioc_.stop();
  }
  int port() const { return bound_port_; }

  // The largest body a call to the command at `target` may carry.
  std::size_t body_bound(std::string_view target) const { return quenra::body_bound(target, facts_); }
  // Whether the request is refused on its headers alone, and with what.
  std::optional<Reply> refused(const Request& head, Framing framing) const {
    return quenra::refused(head, framing, facts_);
  }
  const AssetTable& assets() const { return context_.assets; }
  // Queues the call, or answers it at once (a call that takes no state, or one refused): then
  // false, and its answer is in it. A queued call's session is answered when it has run, or
  // when it waited too long.
  bool call(const std::shared_ptr<PendingCall>& call) noexcept;

  MemoryBudget& budget() { return budget_; }
  ConnectionTable& table() { return table_; }
  CallPool& calls() { return calls_; }

 private:
  // The accept's handlers. Their memory comes from the heap each time, never from Asio's own
  // recycled blocks, so that a failure to arm the accept is met, like every other, by the io loop.
  struct Accepted {
    using allocator_type = HeapAllocator<void>;
    allocator_type get_allocator() const noexcept { return {}; }
    void operator()(const beast::error_code& ec, Socket socket) {
      ticket.end();
      server->on_accept(ec, std::move(socket));
    }
    Server* server;
    AcceptTicket ticket;
  };
  struct AcceptRetry {
    using allocator_type = HeapAllocator<void>;
    allocator_type get_allocator() const noexcept { return {}; }
    void operator()(const beast::error_code& ec) {
      ticket.end();
      if (!ec) server->arm_accept();
    }
    Server* server;
    AcceptTicket ticket;
  };

  // Arms the accept; throws when there is no memory for it, which leaves it unarmed.
  void arm_accept() { acceptor_.async_accept(Accepted{this, AcceptTicket(accept_armed_)}); }
  void on_accept(const beast::error_code& ec, Socket socket);
  void admit(Socket socket);
  void run_call(PendingCall& call) noexcept;
  void dispatch(PendingCall& call);
  bool expects_large_reply(std::string_view command);
  void note_reply(std::string_view command, std::size_t bytes) noexcept;

  // Serves until the loop is stopped. A handler that fails (out of memory, say) ends its own
  // connection as it leaves the loop; the rest go on, and the reserve is taken again. Whatever
  // failed, the accept is armed again before the loop goes on; while there is no memory for
  // it, the loop serves the others a moment and tries again.
  void run_io() {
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
          ioc_.run_for(kAcceptRetry);
        }
      } catch (...) {
        rearm_memory_reserve();
      }
      if (ioc_.stopped()) return;
    }
  }

  const AppContext& context_;
  Dispatcher dispatcher_;
  std::atomic<bool> stopping_{false};
  // Before the io context and the pool: a session or call leaving with them gives its room back.
  MemoryBudget budget_{kBudget};
  ConnectionTable table_;
  CallPool calls_{kDevServerQueuedCalls, [this] { return budget_.room_for_large_reply(); }};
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

// One connection: wait for a request's first byte, read and check its headers, read its body
// step by step as room for it comes, have it answered, write the reply, and again while kept
// alive. It lives on the io thread; a call's thread hands its answer over (PendingCall).
class Session : public ConnectionTable::Member, public std::enable_shared_from_this<Session> {
 public:
  using State = ConnectionTable::Standing;

  Session(Server& server, Socket socket)
      : server_(server),
        stream_(std::move(socket)),
        timer_(stream_.get_executor()),
        admission_(std::make_shared<BodyAdmission>(server.budget(), stream_.get_executor())) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() override { server_.table().leave(*this); }

  void start() {
    beast::error_code ignored;
    // A reply goes out in one write and at once: no waiting for the client's delayed
    // acknowledgement of the last one, which would slow every call after a connection's first.
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    wait_for_request();
  }

  // Closes the connection if it still lingers, or is without a whole request: idle, slow in
  // its head or body, or waiting for room.
  void close_to_make_room() override {
    if (state_ != State::busy) close();
  }

  // The call has run, or was answered at once: its reply is sent.
  void answer(PendingCall& call) {
    step([&] { send(std::move(call.reply), call.ending, std::move(call.reply_hold)); });
  }

 private:
  // Runs one step of the connection on the io thread. A step that runs out of memory (or meets
  // any other failure) ends this connection and no other, and the reserve is taken again.
  template <class Body>
  void step(Body&& body) noexcept {
    try {
      body();
    } catch (...) {
      close();
      rearm_memory_reserve();
    }
  }
  void close() noexcept {
    timer_.cancel();
    admission_->end();
    stream_.close();
  }
  // The one place the session's state changes, and the connection table is told of it.
  void stand(State state) {
    state_ = state;
    try {
      server_.table().set(shared_from_this(), state);
    } catch (const std::exception&) {
      // Out of memory: on no list, it cannot be closed to make room; its deadlines still hold.
    }
  }

  void wait_for_request() {
    ++turn_;
    // Whatever came with the last request, the buffer keeps no more than those bytes.
    buffer_.shrink_to_fit();
    head_hold_.release();
    stand(State::waiting);
    if (buffer_.size() > 0) return read_head();  // it came with the one before
    stream_.expires_after(kIdleTimeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                              self->step([&] {
                                if (ec) return self->close();
                                self->buffer_.commit(n);
                                self->read_head();
                              });
                            });
  }

  void read_head() {
    buffer_.max_size(std::max(kSmallHead, buffer_.size()));
    parser_.emplace();
    parser_->header_limit(kHeadLimit);
    parser_->body_limit(boost::none);                // the headers decide first; the bound applies to the body
    request_due_ = Clock::now() + kRequestDeadline;  // from its first byte
    stream_.expires_at(request_due_);
    read_more_head();
  }
  void read_more_head() {
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                              self->step([&] { self->on_head(ec); });
                            });
  }

  // Whether the request under way is for an /ipc/ path, from its target or, when the head was
  // too long to parse, its first bytes.
  bool head_for_ipc() const {
    std::string_view target = view(parser_->get().target());
    if (target.empty()) {
      const auto head = buffer_.cdata();
      const std::string_view start(static_cast<const char*>(head.data()), std::min<std::size_t>(head.size(), 4096));
      const std::size_t space = start.find(' ');
      if (space == std::string_view::npos) return false;
      target = start.substr(space + 1);
      target = target.substr(0, target.find_first_of(" \r\n"));
    }
    return for_ipc(target);
  }

  void on_head(const beast::error_code& ec) {
    const Request& head = parser_->get();
    if (ec == http::error::buffer_overflow && buffer_.max_size() < kHeadLimit) {
      // A long head: the parser goes on where it stopped once the buffer may hold it whole.
      auto hold = server_.budget().try_take(kHeadLimit + kReadChunk);
      if (!hold) return refuse(refuse_request(head_for_ipc(), 503, "the server is busy"));
      head_hold_ = std::move(*hold);
      buffer_.max_size(kHeadLimit + kReadChunk);  // the parser's head limit comes first
      return read_more_head();
    }
    if (ec) {
      if (parser_->out_of_memory()) return refuse_for_want_of_memory(head_for_ipc());
      if (const Framing framing = framing_fault(ec, head); framing != Framing::Sound) {
        return refuse(*server_.refused(head, framing));
      }
      if (parser_->field_too_large()) {
        return refuse(refuse_request(head_for_ipc(), 431, "a request header is larger than 64 KiB"));
      }
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        return refuse(refuse_request(head_for_ipc(), 431, "the request head is larger than 1 MiB"));
      }
      if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return refuse(Reply{400, "", ""});  // not an HTTP request
      }
      return close();  // the client left, or its deadline passed
    }
    if (auto refused = server_.refused(head, Framing::Sound)) return refuse(std::move(*refused));
    if (head.method() == http::verb::get || head.method() == http::verb::head) {
      stand(State::busy);
      return serve_page(head);
    }
    // The body is read in steps, each counted as its bytes come: nothing is held for a length
    // declared ahead of its bytes. Its bound is the command's own.
    bound_ = server_.body_bound(view(head.target()));
    const auto length = parser_->content_length();
    limit_ = length ? static_cast<std::size_t>(*length) : bound_;
    admission_->begin(limit_, length && *length <= kBudget.small_body);
    if (length && *length == 0) return on_body({});
    parser_->body_limit(bound_);  // a body without a length is counted as it arrives
    // What the parser keeps in the buffer now is a chunk line or the trailers it has not seen
    // the end of: they are bounded by the buffer's size.
    buffer_.max_size(std::max(kBodyBufferLimit, buffer_.size()));
    const auto expect = head.find(http::field::expect);
    must_continue_ = expect != head.end() && beast::iequals(expect->value(), "100-continue") && head.version() == 11;
    count_arrived();
  }

  void serve_page(const Request& head) {
    const std::string_view target = view(head.target());
    if (for_ipc(target)) return send(refuse_ipc(405, "commands are sent with POST"), Ending::as_asked);
    Reply page;
    try {
      page = answer_page(server_.assets(), path_of(split_target(target).local));
    } catch (const std::exception&) {
      return refuse_for_want_of_memory(false);
    }
    if (head.method() == http::verb::head) return send(std::move(page), Ending::as_asked);  // its body is never sent
    // The page's files are small replies: the replies' reserve has room for them whatever
    // large replies wait for clients that do not read.
    auto room = server_.budget().try_take_reply(page.body.size());
    if (!room) return refuse(text_reply(503, "the server is busy"));
    send(std::move(page), Ending::as_asked, std::move(*room));
  }

  // The deadline of the body's next step: a large body from a client that is not slow may take
  // longer than a small one on a busy machine.
  Clock::time_point body_due() const {
    const std::size_t mib = parser_->get().body().size() >> 20;
    return request_due_ + kTimePerBodyMiB * static_cast<int>(mib);
  }

  // What has come of the body (what was parsed, and what the buffer holds) is counted before it
  // is parsed; without room for it, it waits, and nothing more is read meanwhile.
  void count_arrived() {
    const std::size_t arrived = std::min(limit_, parser_->get().body().size() + buffer_.size());
    if (arrived <= admission_->held()) return parse_body();
    try {
      admission_->make_room(arrived, body_due(),
                            [self = shared_from_this()](bool held) { self->step([&] { self->on_room(held); }); });
    } catch (const std::exception&) {
      refuse_for_want_of_memory();
    }
  }
  void on_room(bool held) {
    if (!stream_.socket().is_open()) return;  // closed while it waited
    if (!held) return refuse(no_room_for_arguments());
    // The body's string never grows past its room: it is made that large at each step.
    std::string& body = parser_->get().body();
    const std::size_t room = admission_->held();
    try {
      if (body.capacity() < room) {
        std::string larger;
        larger.reserve(room);
        larger.append(body);
        body.swap(larger);
      }
    } catch (const std::exception&) {
      return refuse_for_want_of_memory();
    }
    count_arrived();
  }
  void parse_body() {
    beast::error_code ec;
    while (!parser_->is_done() && buffer_.size() > 0) {
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec) return on_body(ec);
      if (used == 0) break;
    }
    if (parser_->is_done()) return on_body({});
    if (buffer_.size() >= buffer_.max_size()) return on_body(http::error::buffer_overflow);
    if (must_continue_) return invite_body();
    read_body_bytes();
  }
  // The client waits to be told to go on before it sends the body: it is told once the budget
  // has room for the body's first step, and is counted only what then comes.
  void invite_body() {
    must_continue_ = false;
    const std::size_t arrived = parser_->get().body().size() + buffer_.size();
    const auto told = [self = shared_from_this(), arrived](bool held) {
      self->step([&] {
        if (!self->stream_.socket().is_open()) return;  // closed while it waited
        if (!held) return self->refuse(no_room_for_arguments());
        // Counted what has come, and what the body's string holds room for.
        self->admission_->shrink_to(std::max(arrived, self->parser_->get().body().capacity()));
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(self->stream_, asio::buffer(kContinue.data(), kContinue.size()),
                          [self](const beast::error_code& write_ec, std::size_t) {
                            self->step([&] {
                              if (write_ec) return self->close();
                              self->read_body_bytes();
                            });
                          });
      });
    };
    try {
      admission_->make_room(arrived + kBodyBufferLimit, body_due(), told);
    } catch (const std::exception&) {
      refuse_for_want_of_memory();
    }
  }
  void read_body_bytes() {
    const std::size_t space = buffer_.max_size() - buffer_.size();
    const std::size_t ahead =
        admission_->held() - std::min(admission_->held(), parser_->get().body().size() + buffer_.size());
    stream_.expires_at(body_due());
    stream_.async_read_some(buffer_.prepare(std::min(space, std::max(kReadChunk, ahead))),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                              self->step([&] {
                                if (ec) return self->on_body(ec);
                                self->buffer_.commit(n);
                                self->count_arrived();
                              });
                            });
  }

  void on_body(const beast::error_code& ec) {
    if (!stream_.socket().is_open()) return;  // closed to make room
    if (ec == http::error::body_limit) return refuse(refuse_oversized_ipc(bound_));
    if (ec == http::error::buffer_overflow) {
      const auto unparsed = buffer_.cdata();
      if (in_trailers({static_cast<const char*>(unparsed.data()), unparsed.size()})) {
        return refuse(refuse_ipc(413, "command refused: the trailers are larger than 64 KiB"));
      }
      return refuse(refuse_ipc(400, "command refused: a chunk line is longer than 64 KiB"));
    }
    if (ec) return refuse(refuse_ipc(400, "command refused: the arguments did not arrive whole"));
    stand(State::busy);
    stream_.expires_never();  // the call takes what it takes; the reply has its own deadline
    Request& request = parser_->get();
    const Clock::time_point deadline = Clock::now() + kCallWait;
    std::shared_ptr<PendingCall> call;
    try {
      call = std::make_shared<PendingCall>(shared_from_this(), std::string(command_of(view(request.target()))),
                                           std::move(request.body()), admission_->take(),
                                           CallLimits{.deadline = deadline});
    } catch (const std::exception&) {
      return refuse_for_want_of_memory();
    }
    if (!server_.call(call)) return answer(*call);
    // Queued: at its deadline it is withdrawn and answered so, unless a call thread took it by then.
    const unsigned turn = turn_;
    try {
      timer_.expires_at(deadline);
      timer_.async_wait([self = shared_from_this(), turn](const beast::error_code& wait_ec) {
        self->step([&] {
          if (wait_ec || self->turn_ != turn) return;
          if (self->server_.calls().withdraw(self.get())) self->send(waited_too_long(), Ending::as_asked);
        });
      });
    } catch (const std::exception&) {
      // No memory for the timer: the call still runs and is answered; only its wait is not cut short.
    }
  }

  // A refusal: sent, and then the connection ends (its body may be left unread).
  void refuse(Reply reply) { send(std::move(reply), Ending::close); }
  // The request found no memory: refused so, on the command path as the page's bridge reads it,
  // and the reserve is taken again for the next failure.
  void refuse_for_want_of_memory(bool ipc = true) {
    refuse(ipc ? out_of_memory() : text_reply(503, kPageOutOfMemory));
    rearm_memory_reserve();
  }

  void send(Reply reply, Ending ending, MemoryBudget::Hold room = {}) {
    ++turn_;  // what waited for this request is done
    timer_.cancel();
    stand(State::busy);
    admission_->end();
    const Request& head = parser_->get();
    const bool keep = ending == Ending::as_asked && head.keep_alive() && served_ + 1 < kRequestsPerConnection;
    ++served_;
    try {
      response_.emplace();
      response_->version(11);
      response_->result(static_cast<unsigned>(reply.status));
      // The headers in this order: Connection, Content-Length, Content-Type, Keep-Alive.
      if (!keep) response_->set(http::field::connection, "close");
      response_->set(http::field::content_length, std::to_string(reply.body.size()));
      if (!reply.content_type.empty()) response_->set(http::field::content_type, reply.content_type);
      if (keep) response_->set(http::field::keep_alive, "timeout=5, max=" + std::to_string(kRequestsPerConnection));
      if (head.method() != http::verb::head) response_->body() = std::move(reply.body);
      reply_hold_ = std::move(room);
      stream_.expires_after(kReplyDeadline);
      http::async_write(stream_, *response_,
                        [self = shared_from_this(), keep](const beast::error_code& ec, std::size_t) {
                          self->step([&] {
                            self->response_.reset();
                            self->reply_hold_.release();
                            self->head_hold_.release();
                            if (ec) return self->close();
                            if (!keep) return self->linger();
                            self->parser_.reset();
                            self->wait_for_request();
                          });
                        });
    } catch (const std::exception&) {
      // Out of memory: no reply can be written, and this connection ends; the server goes on.
      response_.reset();
      reply_hold_.release();
      close();
    }
  }

  // Ends the connection without a reset that could destroy the reply in flight: no more
  // writing, then what the client still sends (a refused body, say) is read and dropped, so
  // the client reads the reply once it has sent all it meant to. Lingering, it is the first to
  // be closed when the server needs room for a new connection.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_never();
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    stand(State::lingering);
    linger_until_ = Clock::now() + kLingerTime;
    drain();
  }
  // What comes is dropped in the socket itself (MSG_TRUNC), so a lingering connection holds no
  // buffer; the timer ends it when the client falls quiet or the time is up.
  void drain() {
    timer_.expires_after(std::min<Clock::duration>(kLingerQuiet, linger_until_ - Clock::now()));
    timer_.async_wait([self = shared_from_this()](const beast::error_code& ec) {
      if (!ec) self->close();
    });
    stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](const beast::error_code& ec) {
      self->step([&] {
        if (ec) return self->close();
        const ssize_t n = ::recv(self->stream_.socket().native_handle(), nullptr, kDropChunk,
                                 MSG_TRUNC | MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return self->close();
        if (n > 0) self->dropped_ += static_cast<std::size_t>(n);
        if (self->dropped_ >= kLingerBytes) return self->close();
        self->drain();
      });
    });
  }

  Server& server_;
  Stream stream_;
  Timer timer_;                               // while the call waits for a thread, or the connection lingers
  std::shared_ptr<BodyAdmission> admission_;  // the body's room
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<http::response<http::string_body>> response_;
  MemoryBudget::Hold reply_hold_;
  MemoryBudget::Hold head_hold_;  // while a long head's buffer is held
  Clock::time_point request_due_;
  Clock::time_point linger_until_;
  std::size_t bound_ = 0;  // of the body under way
  std::size_t limit_ = 0;  // its declared length, or its bound when chunked
  std::size_t dropped_ = 0;
  int served_ = 0;
  unsigned turn_ = 0;  // of the request under way, for the timer's handlers
  bool must_continue_ = false;
  State state_ = State::busy;
};

void Server::on_accept(const beast::error_code& ec, Socket socket) {
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors, say: tried again in a moment, the wait holding the accept's place.
    accept_retry_.expires_after(kAcceptRetry);
    accept_retry_.async_wait(AcceptRetry{this, AcceptTicket(accept_armed_)});
    return;
  }
  try {
    admit(std::move(socket));
  } catch (const std::exception&) {
    // Out of memory for one more connection: it is closed, the server goes on.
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

// Runs the call and counts its reply in the replies' share. A large reply that finds no room
// there waits its turn on the call's thread (the pool runs one such call at a time); one that
// finds none within kReplyRoomWait, or a small one that finds none, is dropped and its own
// client told so, so that no call waits for long for clients that do not read.
void Server::dispatch(PendingCall& call) {
  Reply answer = answer_ipc(dispatcher_, call.command, call.body, call.limits);
  note_reply(call.command, answer.body.size());
  // The arguments are done with before the reply is written.
  std::string().swap(call.body);
  call.body_hold.release();
  auto hold = budget_.take_reply(answer.body.size(), Clock::now() + kReplyRoomWait);
  if (!hold) {
    call.reply = no_room_for_reply();
    return;
  }
  call.reply = std::move(answer);
  call.reply_hold = std::move(*hold);
}

bool Server::expects_large_reply(std::string_view command) {
  std::lock_guard lock(large_replies_mutex_);
  return large_replies_.contains(command);
}

void Server::note_reply(std::string_view command, std::size_t bytes) noexcept {
  try {
    std::lock_guard lock(large_replies_mutex_);
    const auto it = large_replies_.find(command);
    if (bytes <= kBudget.small_reply) {
      if (it != large_replies_.end()) large_replies_.erase(it);
    } else if (it == large_replies_.end()) {
      large_replies_.emplace(command);  // only a command that answers large replies is kept
    }
  } catch (const std::exception&) {
    // Out of memory: the next call is expected as the last was.
  }
}

bool Server::call(const std::shared_ptr<PendingCall>& call) noexcept {
  call->limits.stop = &stopping_;
  try {
    // A call that takes no state waits for nothing: answered here, beside the queue, at once.
    if (dispatcher_.stateless(percent_decode(call->command))) {
      run_call(*call);
      return false;
    }
    CallPool::Call queued;
    queued.owner = call->session.get();
    queued.large = call->body.size() > kLargeCall || dispatcher_.parse_cost(call->body) > kLargeCall;
    call->large = queued.large;
    queued.large_reply = expects_large_reply(call->command);
    // The answer goes to the io thread in memory set aside for it: the call's thread cannot fail
    // to hand it over.
    queued.work = [this, call] {
      run_call(*call);
      call->answer_memory.post(ioc_.get_executor(), [call] { call->session->answer(*call); });
    };
    if (calls_.post(queued)) return true;
    call->reply = too_many_calls();
    call->ending = Ending::close;
  } catch (const std::exception&) {
    call->answer_out_of_memory();
  }
  return false;
}

void Server::run_call(PendingCall& call) noexcept {
  try {
    dispatch(call);
  } catch (...) {
    // Out of memory: the arguments go, and the answer made for this case is given.
    call.answer_out_of_memory();
  }
  // The memory policy's one step, after the call however it ends.
  settle_memory_after_call(call.large);
}

class BeastDevServer final : public DevServer {
 public:
  BeastDevServer(const AppContext& context, Dispatcher dispatcher) : server_(context, std::move(dispatcher)) {}
  bool bind(int port, std::string& error) { return server_.bind(port, error); }
  int run(const std::function<void()>& on_ready) override { return server_.run(on_ready); }
  void request_quit() override { server_.request_quit(); }
  int port() const override { return server_.port(); }

 private:
  Server server_;
};

}  // namespace

Result<std::unique_ptr<DevServer>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port) {
  auto server = std::make_unique<BeastDevServer>(context, std::move(dispatcher));
  std::string error;
  if (!server->bind(port, error)) return Err{error};
  return std::unique_ptr<DevServer>(std::move(server));
}

}  // namespace quenra

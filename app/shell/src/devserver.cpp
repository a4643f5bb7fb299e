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

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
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
#include "memory_budget.h"
#include "quenra/shell/assets.h"
#include "quenra/shell/ipc.h"
#include "quenra/shell/memory_reserve.h"
#include "quenra/shell/quit_signals.h"
#include "request_checks.h"

namespace quenra {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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
constexpr std::size_t kMaxConnections = 4096;  // beyond this one lingering or waiting is closed
constexpr rlim_t kSpareFiles = 256;            // descriptors kept for the database and the rest
constexpr int kIoThreads = 2;                  // they only read, parse and write; calls run elsewhere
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
// Kept back at start for the moments after an allocation fails (see memory_reserve.h).
constexpr std::size_t kMemoryReserve = kDefaultMemoryReserveBytes;
// Allocations this large are mapped on their own, and so go back to the system when freed.
constexpr int kMappedAllocation = 1 << 20;
// While a body is read the buffer holds what the parser cannot use yet: a chunk line, with its
// extensions, or the trailer section. A client that asks to be told to go on is told so once
// the budget has room for this much of its body.
constexpr std::size_t kBodyBufferLimit = 65536;
// Read at a time before it is counted, as much as a head: more when room is held for more.
constexpr std::size_t kReadChunk = 16384;
constexpr auto kAcceptRetry = 100ms;  // after a failed accept (out of descriptors, say)

// A stop that came before the server took the signals over (see catch_early_quit_signals).
std::atomic<bool> g_early_quit{false};
std::atomic<bool> g_early_catch{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void note_early_quit(int) { g_early_quit = true; }

void install_early_quit_handler() {
  struct sigaction action {};
  action.sa_handler = &note_early_quit;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// The connections the server may keep open: its bound, and the process's soft limit on open
// files raised (towards its hard limit) when that is too low for the bound.
std::size_t connection_bound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024 - kSpareFiles;
  const rlim_t wanted = kMaxConnections + kSpareFiles;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return kMaxConnections;
  return static_cast<std::size_t>(std::max<rlim_t>(limit.rlim_cur, 2 * kSpareFiles) - kSpareFiles);
}

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

struct Reply {
  int status = 200;
  std::string content_type;  // none when empty
  std::string body;
  bool refusal = false;     // ends the connection: a body may be left unread
  MemoryBudget::Hold hold;  // the body's bytes in the replies' share, if counted
};

Reply refused_with(Refusal refusal) {
  return {refusal.status, std::move(refusal.content_type), std::move(refusal.body), true, {}};
}
Reply refusal(bool ipc, int status, std::string_view text) { return refused_with(quenra::refusal(ipc, status, text)); }
Reply refusal(const IpcReply& answer) { return {answer.status, "application/json", answer.body, true, {}}; }
Reply reply_of(IpcReply answer) { return {answer.status, "application/json", std::move(answer.body), false, {}}; }

// The refusals of a server that has no room for more, each a 503.
Reply too_many_calls() { return refusal(refuse_ipc(503, "command refused: too many calls are waiting")); }
Reply no_room_for_arguments() {
  return refusal(refuse_ipc(503, "command refused: no room for the arguments at the moment"));
}
Reply no_room_for_reply() { return reply_of(refuse_ipc(503, "command refused: no room for the reply at the moment")); }
Reply waited_too_long() { return reply_of(refuse_ipc(503, call_refusal_text(CallRefusal::waited_too_long))); }
Reply out_of_memory() { return refusal(refuse_ipc(503, call_refusal_text(CallRefusal::out_of_memory))); }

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
// 64 KiB); here the field ends the head with an error instead.
class RequestParser final : public http::request_parser<ArrivingBody> {
 public:
  static constexpr std::size_t kFieldLimit = 65535 - 2;
  bool field_too_large() const { return field_too_large_; }

 private:
  void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                     beast::error_code& ec) override {
    if (name_string.size() > kFieldLimit || value.size() > kFieldLimit) {
      field_too_large_ = true;
      ec = http::error::header_limit;
      return;
    }
    get().insert(name, name_string, value);
  }

  bool field_too_large_ = false;
};

class Session;

// A command call whose arguments have come whole.
struct PendingCall {
  std::shared_ptr<Session> session;
  std::string command;  // as its target names it, percent-encoded
  std::string body;
  MemoryBudget::Hold body_hold;
  CallLimits limits;
  bool large = false;  // see kLargeCall
};

// What the connections share: the io context, the listening socket, the checks, the budget,
// the connection table and the calls.
class Server {
 public:
  Server(const AppContext& context, Dispatcher dispatcher)
      : context_(context), dispatcher_(std::move(dispatcher)), table_(connection_bound()) {
    facts_.body_bound = [this](std::string_view command) { return dispatcher_.body_bound(command); };
    budget_.on_reply_room([this] { calls_.reply_room_changed(); });
    signals_.emplace(ioc_, SIGTERM, SIGINT);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  ~Server() {
    // Without the signal set the two would end the process again; in the devserver's own
    // program the early handler takes them back, with no moment between in which one kills it.
    if (!g_early_catch) {
      signals_.reset();
      return;
    }
    const sigset_t quit = quit_signal_set();
    sigset_t was;
    pthread_sigmask(SIG_BLOCK, &quit, &was);  // every other thread has ended by now
    signals_.reset();
    install_early_quit_handler();
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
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
    // No allocation failure may end the process: the reserve lets what unwinds one finish.
    install_memory_reserve(kMemoryReserve);
    mallopt(M_MMAP_THRESHOLD, kMappedAllocation);
    // SIGTERM and SIGINT stop the server through the signal set's handler, on whichever thread
    // they come; one that came before the set was there was noted by the early handler.
    signals_->async_wait([this](const beast::error_code& ec, int) {
      if (!ec) request_quit();
    });
    if (g_early_quit) request_quit();
    if (calls_.start(kDevServerCallThreads) == 0) {
      std::fprintf(stderr, "quenra-devserver: cannot start the threads that run the calls\n");
      return 1;
    }
    on_ready();
    facts_.ready = true;  // before the first connection is accepted
    std::printf("Quenra devserver listening on http://127.0.0.1:%d/\n", bound_port_);
    std::fflush(stdout);
    accept();

    std::vector<std::thread> io_threads;
    for (int i = 1; i < kIoThreads; ++i) {
      try {
        io_threads.emplace_back([this] { run_io(); });
      } catch (const std::exception&) {
        break;  // the calling thread serves alone
      }
    }
    run_io();
    for (std::thread& thread : io_threads) thread.join();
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
    if (auto refusal = quenra::refused(head, framing, facts_)) return refused_with(std::move(*refusal));
    return std::nullopt;
  }
  Reply page(const Request& head);
  // The reply at once (a call that takes no state, or a refusal), or none when the call is
  // queued: its session is answered when it has run, or when it waited too long.
  std::optional<Reply> call(PendingCall&& call);

  MemoryBudget& budget() { return budget_; }
  ConnectionTable& table() { return table_; }
  CallPool& calls() { return calls_; }

 private:
  void accept();
  void admit(tcp::socket socket);
  Reply run_call(PendingCall& call);
  Reply answered(PendingCall& call);
  bool expects_large_reply(std::string_view command);
  void note_reply(std::string_view command, std::size_t bytes) noexcept;
  void run_io() {
    for (;;) {
      try {
        ioc_.run();
        return;
      } catch (...) {
        // A handler failed (out of memory, say): its connection is gone with it, the rest go on.
      }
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
  asio::io_context ioc_{kIoThreads};
  tcp::acceptor acceptor_{ioc_};
  std::optional<asio::signal_set> signals_;
  asio::steady_timer accept_retry_{ioc_};
  int bound_port_ = -1;
  std::string hosts_[2];
  ServerFacts facts_;  // what the request checks know of this server
};

// One connection, on a strand of its own: wait for a request's first byte, read and check its
// headers, read its body step by step as room for it comes, have it answered, write the reply,
// and again while kept alive.
class Session : public ConnectionTable::Member, public std::enable_shared_from_this<Session> {
 public:
  using State = ConnectionTable::Standing;

  Session(Server& server, tcp::socket socket)
      : server_(server),
        stream_(std::move(socket)),
        timer_(stream_.get_executor()),
        admission_(std::make_shared<BodyAdmission>(server.budget(), stream_.get_executor())) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() override { server_.table().leave(*this); }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      // A reply goes out in one write and at once: no waiting for the client's delayed
      // acknowledgement of the last one, which would slow every call after a connection's first.
      self->stream_.socket().set_option(tcp::no_delay(true), ignored);
      self->wait_for_request();
    });
  }

  // Closes the connection if it still lingers, or is without a whole request: idle, slow in
  // its head or body, or waiting for room.
  void close_to_make_room() override {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (self->state_ != State::busy) self->close();
    });
  }

  void answer(Reply reply) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
  }

 private:
  void close() {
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
                              if (ec) return self->stream_.close();
                              self->buffer_.commit(n);
                              self->read_head();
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
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->on_head(ec); });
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
      if (!hold) return send(refusal(head_for_ipc(), 503, "the server is busy"));
      head_hold_ = std::move(*hold);
      buffer_.max_size(kHeadLimit + kReadChunk);  // the parser's head limit comes first
      return read_more_head();
    }
    if (ec) {
      if (const Framing framing = framing_fault(ec, head); framing != Framing::Sound) {
        return send(*server_.refused(head, framing));
      }
      if (parser_->field_too_large()) {
        return send(refusal(head_for_ipc(), 431, "a request header is larger than 64 KiB"));
      }
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        return send(refusal(head_for_ipc(), 431, "the request head is larger than 1 MiB"));
      }
      if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return send(Reply{400, "", "", true, {}});  // not an HTTP request
      }
      return stream_.close();  // the client left, or its deadline passed
    }
    if (auto refused = server_.refused(head, Framing::Sound)) return send(std::move(*refused));
    if (head.method() == http::verb::get || head.method() == http::verb::head) {
      stand(State::busy);
      return send(server_.page(head));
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
      admission_->make_room(arrived, body_due(), [self = shared_from_this()](bool held) { self->on_room(held); });
    } catch (const std::exception&) {
      send(out_of_memory());
    }
  }
  void on_room(bool held) {
    if (!stream_.socket().is_open()) return;  // closed while it waited
    if (!held) return send(no_room_for_arguments());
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
      return send(out_of_memory());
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
      if (!self->stream_.socket().is_open()) return;  // closed while it waited
      if (!held) return self->send(no_room_for_arguments());
      // Counted what has come, and what the body's string holds room for.
      self->admission_->shrink_to(std::max(arrived, self->parser_->get().body().capacity()));
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(self->stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self](const beast::error_code& write_ec, std::size_t) {
                          if (write_ec) return self->stream_.close();
                          self->read_body_bytes();
                        });
    };
    try {
      admission_->make_room(arrived + kBodyBufferLimit, body_due(), told);
    } catch (const std::exception&) {
      send(out_of_memory());
    }
  }
  void read_body_bytes() {
    const std::size_t space = buffer_.max_size() - buffer_.size();
    const std::size_t ahead =
        admission_->held() - std::min(admission_->held(), parser_->get().body().size() + buffer_.size());
    stream_.expires_at(body_due());
    stream_.async_read_some(buffer_.prepare(std::min(space, std::max(kReadChunk, ahead))),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                              if (ec) return self->on_body(ec);
                              self->buffer_.commit(n);
                              self->count_arrived();
                            });
  }

  void on_body(const beast::error_code& ec) {
    if (!stream_.socket().is_open()) return;  // closed to make room
    if (ec == http::error::body_limit) return send(refusal(refuse_oversized_ipc(bound_)));
    if (ec == http::error::buffer_overflow) {
      const auto unparsed = buffer_.cdata();
      if (in_trailers({static_cast<const char*>(unparsed.data()), unparsed.size()})) {
        return send(refusal(refuse_ipc(413, "command refused: the trailers are larger than 64 KiB")));
      }
      return send(refusal(refuse_ipc(400, "command refused: a chunk line is longer than 64 KiB")));
    }
    if (ec) return send(refusal(refuse_ipc(400, "command refused: the arguments did not arrive whole")));
    stand(State::busy);
    stream_.expires_never();  // the call takes what it takes; the reply has its own deadline
    Request& request = parser_->get();
    const Clock::time_point deadline = Clock::now() + kCallWait;
    std::optional<Reply> now;
    try {
      PendingCall call{shared_from_this(), std::string(command_of(view(request.target()))), std::move(request.body()),
                       admission_->take(), CallLimits{.deadline = deadline}};
      now = server_.call(std::move(call));
    } catch (const std::exception&) {
      now = out_of_memory();
    }
    if (now) return send(std::move(*now));
    // Queued: at its deadline it is withdrawn and answered so, unless a call thread took it by then.
    const unsigned turn = turn_;
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this(), turn](const beast::error_code& wait_ec) {
      if (wait_ec || self->turn_ != turn) return;
      if (self->server_.calls().withdraw(self.get())) self->send(waited_too_long());
    });
  }

  void send(Reply reply) {
    ++turn_;  // what waited for this request is done
    timer_.cancel();
    stand(State::busy);
    admission_->end();
    const Request& head = parser_->get();
    const bool keep = !reply.refusal && head.keep_alive() && served_ + 1 < kRequestsPerConnection;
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
    } catch (const std::exception&) {
      response_.reset();
      return stream_.close();  // out of memory: this connection ends, the server goes on
    }
    if (head.method() != http::verb::head) response_->body() = std::move(reply.body);
    reply_hold_ = std::move(reply.hold);
    stream_.expires_after(kReplyDeadline);
    http::async_write(stream_, *response_, [self = shared_from_this(), keep](const beast::error_code& ec, std::size_t) {
      self->response_.reset();
      self->reply_hold_.release();
      self->head_hold_.release();
      if (ec) return self->stream_.close();
      if (!keep) return self->linger();
      self->parser_.reset();
      self->wait_for_request();
    });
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
      if (ec) return self->close();
      const ssize_t n =
          ::recv(self->stream_.socket().native_handle(), nullptr, kDropChunk, MSG_TRUNC | MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return self->close();
      if (n > 0) self->dropped_ += static_cast<std::size_t>(n);
      if (self->dropped_ >= kLingerBytes) return self->close();
      self->drain();
    });
  }

  Server& server_;
  beast::tcp_stream stream_;
  asio::steady_timer timer_;                  // while the call waits for a thread, or the connection lingers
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

void Server::accept() {
  acceptor_.async_accept(asio::make_strand(ioc_), [this](const beast::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      accept_retry_.expires_after(kAcceptRetry);
      accept_retry_.async_wait([this](const beast::error_code& wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    try {
      admit(std::move(socket));
    } catch (const std::exception&) {
      // Out of memory for one more connection: it is closed, the server goes on.
    }
    accept();
  });
}

void Server::admit(tcp::socket socket) {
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

Reply Server::page(const Request& head) {
  const std::string_view target = view(head.target());
  if (for_ipc(target)) return reply_of(refuse_ipc(405, "commands are sent with POST"));
  const std::string_view path = path_of(split_target(target).local);
  try {
    PageReply page = answer_page(context_.assets, path);
    Reply reply{page.status, std::move(page.content_type), std::move(page.body), false, {}};
    if (head.method() == http::verb::head) return reply;  // its body is never sent
    // The page's files are small replies: the replies' reserve has room for them whatever
    // large replies wait for clients that do not read.
    auto hold = budget_.try_take_reply(reply.body.size());
    if (!hold) return refusal(false, 503, "the server is busy");
    reply.hold = std::move(*hold);
    return reply;
  } catch (const std::exception&) {
    return refusal(false, 503, "the server is out of memory");
  }
}

// Runs the call and counts its reply in the replies' share. A large reply that finds no room
// there waits its turn on the call's thread (the pool runs one such call at a time); one that
// finds none within kReplyRoomWait, or a small one that finds none, is dropped and its own
// client told so, so that no call waits for long for clients that do not read.
Reply Server::answered(PendingCall& call) {
  IpcReply answer = answer_ipc(dispatcher_, call.command, call.body, call.limits);
  note_reply(call.command, answer.body.size());
  // The arguments are done with before the reply is written.
  std::string().swap(call.body);
  call.body_hold.release();
  Reply reply = reply_of(std::move(answer));
  auto hold = budget_.take_reply(reply.body.size(), Clock::now() + kReplyRoomWait);
  if (!hold) return no_room_for_reply();
  reply.hold = std::move(*hold);
  return reply;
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

std::optional<Reply> Server::call(PendingCall&& call) {
  call.limits.stop = &stopping_;
  // A call that takes no state waits for nothing: answered here, beside the queue, at once.
  if (command_is_stateless(percent_decode(call.command))) return run_call(call);
  CallPool::Call queued;
  queued.owner = call.session.get();
  queued.large = call.body.size() > kLargeCall || args_parse_cost(call.body) > kLargeCall;
  call.large = queued.large;
  queued.large_reply = expects_large_reply(call.command);
  auto pending = std::make_shared<PendingCall>(std::move(call));
  queued.work = [this, pending] { pending->session->answer(run_call(*pending)); };
  if (!calls_.post(queued)) return too_many_calls();
  return std::nullopt;
}

Reply Server::run_call(PendingCall& call) {
  // The memory policy's one step, after the call however it ends.
  struct Settle {
    bool large;
    ~Settle() { settle_memory_after_call(large); }
  } const settle{call.large};
  try {
    return answered(call);
  } catch (const std::exception&) {
    // Out of memory: the arguments go first, so that the refusal finds room; if it finds none,
    // the call's connection ends with it.
    std::string().swap(call.body);
    call.body_hold.release();
    return out_of_memory();
  }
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

void catch_early_quit_signals() {
  install_early_quit_handler();
  g_early_catch = true;
  // A launcher may start the program with the two held; the handlers could never run then.
  open_quit_signals();
}

Result<std::unique_ptr<DevServer>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port) {
  auto server = std::make_unique<BeastDevServer>(context, std::move(dispatcher));
  std::string error;
  if (!server->bind(port, error)) return Err{error};
  return std::unique_ptr<DevServer>(std::move(server));
}

}  // namespace quenra

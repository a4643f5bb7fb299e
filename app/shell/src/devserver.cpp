#include "quenra/shell/devserver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "quenra/shell/assets.h"
#include "quenra/shell/ipc.h"
#include "quenra/shell/quit_signals.h"

namespace quenra {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The bounds that keep any one client from holding the server.
constexpr auto kIdleTimeout = 5s;       // for the first byte of a connection's first or next request
constexpr auto kRequestDeadline = 10s;  // from a request's first byte to its last,
constexpr auto kTimePerBodyMiB = 1s;    // and a second more for each MiB of body that has come
constexpr auto kReplyDeadline = 10s;    // for writing the reply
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
constexpr std::size_t kMaxConnections = 4096;    // beyond this the one waiting longest is closed
constexpr rlim_t kSpareFiles = 256;              // descriptors kept for the database and the rest
constexpr int kIoThreads = 2;                    // they only read, parse and write; calls run elsewhere
constexpr std::size_t kReplyShare = 128u << 20;  // replies alone, before the calls wait
constexpr std::size_t kSmallBody = 65536;        // passes the larger bodies that wait
// While a body is read the buffer holds what the parser cannot use yet: a chunk line, with its
// extensions, or the trailer section.
constexpr std::size_t kBodyBufferLimit = 65536;
constexpr std::size_t kChunkedBodyStart = 65536;  // doubled as it grows, to the bound exactly
static_assert(kMaxCommandBodyBytes % kChunkedBodyStart == 0 &&
              ((kMaxCommandBodyBytes / kChunkedBodyStart) & (kMaxCommandBodyBytes / kChunkedBodyStart - 1)) == 0);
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

// The bytes of request bodies and replies that the server holds at once, across every
// connection. A body is let in only when it fits beside all that is held; one that does not
// fit waits, unread, for room, first come first let in. A small body (a page's calls are
// small) passes larger ones that wait, so it is held back only when the budget itself is full.
// Replies have a share of their own, so that bodies that stall cannot keep the page from being
// served: a page reply is refused past it, and no call begins while the replies fill it. A
// call's reply is counted as it is made, since the call has run by then; each reply is written
// or dropped within its deadline, so they never pile up behind clients that read slowly.
class MemoryBudget {
 public:
  // Bytes held until it is destroyed (or released).
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)),
          bytes_(std::exchange(other.bytes_, 0)),
          reply_(other.reply_) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        reply_ = other.reply_;
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    void release() {
      if (budget_ != nullptr) budget_->give(bytes_, reply_);
      budget_ = nullptr;
      bytes_ = 0;
    }
    // Gives back what is beyond `bytes`.
    void shrink_to(std::size_t bytes) {
      if (budget_ == nullptr || bytes >= bytes_) return;
      budget_->give(bytes_ - bytes, reply_);
      bytes_ = bytes;
    }

   private:
    friend class MemoryBudget;
    Hold(MemoryBudget* budget, std::size_t bytes, bool reply) : budget_(budget), bytes_(bytes), reply_(reply) {}

    MemoryBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
    bool reply_ = false;
  };
  // Told, on no lock, that the room it waited for is its now.
  using Granted = std::function<void(Hold)>;

  MemoryBudget(std::size_t capacity, std::size_t reply_share) : capacity_(capacity), reply_share_(reply_share) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Room for a body of `bytes` now, or none: then `granted` is called with it once it is there,
  // unless `waiter` withdraws first. Throws only when out of memory.
  std::optional<Hold> take_or_wait(std::size_t bytes, const void* waiter, Granted granted) {
    std::lock_guard lock(mutex_);
    if ((waiting_.empty() || bytes <= kSmallBody) && held_ + bytes <= capacity_) {
      held_ += bytes;
      return Hold(this, bytes, false);
    }
    waiting_.push_back({waiter, bytes, std::move(granted)});
    return std::nullopt;
  }
  // Whether `waiter` was still waiting; its room, if it came, is on its way to it otherwise.
  bool withdraw(const void* waiter) {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(waiting_.begin(), waiting_.end(), [waiter](const Waiting& w) { return w.waiter == waiter; });
    if (it == waiting_.end()) return false;
    waiting_.erase(it);
    return true;
  }
  // Room for a page reply of `bytes` in the replies' share now, or none.
  std::optional<Hold> try_take_reply(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (replies_ + bytes > reply_share_) return std::nullopt;
    held_ += bytes;
    replies_ += bytes;
    return Hold(this, bytes, true);
  }
  // Room for a long head now, or none.
  std::optional<Hold> try_take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (held_ + bytes > capacity_) return std::nullopt;
    held_ += bytes;
    return Hold(this, bytes, false);
  }
  // A call's reply, made already: counted whatever is held.
  Hold take_reply(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ += bytes;
    replies_ += bytes;
    return Hold(this, bytes, true);
  }
  // Waits while the replies held fill their share; false once `stop` was called.
  bool wait_for_reply_room() {
    std::unique_lock lock(mutex_);
    reply_room_.wait(lock, [this] { return stopping_ || replies_ < reply_share_; });
    return !stopping_;
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    reply_room_.notify_all();
  }

 private:
  struct Waiting {
    const void* waiter;
    std::size_t bytes;
    Granted granted;
  };

  void give(std::size_t bytes, bool reply) noexcept {
    std::unique_lock lock(mutex_);
    held_ -= bytes;
    if (reply) {
      replies_ -= bytes;
      reply_room_.notify_all();
    }
    while (!waiting_.empty() && held_ + waiting_.front().bytes <= capacity_) {
      Waiting first = std::move(waiting_.front());
      waiting_.pop_front();
      held_ += first.bytes;
      lock.unlock();
      try {
        first.granted(Hold(this, first.bytes, false));
      } catch (...) {
        // Out of memory: the hold went back as it unwound, and the waiter's deadline ends it.
      }
      lock.lock();
    }
  }

  const std::size_t capacity_;
  const std::size_t reply_share_;
  std::mutex mutex_;
  std::condition_variable reply_room_;
  std::deque<Waiting> waiting_;
  std::size_t held_ = 0;
  std::size_t replies_ = 0;
  bool stopping_ = false;
};

class Session;

// A command call whose arguments have come whole, waiting for a call thread.
struct PendingCall {
  std::shared_ptr<Session> session;
  std::string target;
  std::string body;
  MemoryBudget::Hold body_hold;
};

// A few threads, made at start, run the command calls taken from a bounded queue, so a call
// that waits in SQLite or computes for long holds no io thread. More would gain nothing: the
// command handler's one lock lets one call at a time at the database anyway.
class CallPool {
 public:
  using Runner = std::function<void(PendingCall&)>;
  CallPool(MemoryBudget& budget, std::size_t queue_bound) : budget_(budget), queue_bound_(queue_bound) {}
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;
  ~CallPool() { join(); }

  // Makes up to `threads` threads that run each call with `run`; gives how many it made.
  std::size_t start(std::size_t threads, Runner run) {
    run_ = std::move(run);
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::exception&) {
        break;  // as many as could be made
      }
    }
    return threads_.size();
  }

  // False, the call left with the caller, when the queue is full or the pool stopping.
  bool post(PendingCall& call) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || threads_.empty() || queue_.size() >= queue_bound_) return false;
      queue_.push_back(std::move(call));
    }
    ready_.notify_one();
    return true;
  }

  // Lets the calls under way end and drops those not yet begun.
  void join() {
    std::deque<PendingCall> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    budget_.stop();
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void work() {
    pthread_setname_np(pthread_self(), "quenra-call");
    for (;;) {
      PendingCall call;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        call = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!budget_.wait_for_reply_room()) return;
      run_(call);
    }
  }

  MemoryBudget& budget_;
  const std::size_t queue_bound_;
  Runner run_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PendingCall> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// Every value of header `name`, in the order received, empty ones included.
std::vector<std::string_view> values_of(const http::fields& fields, http::field name) {
  std::vector<std::string_view> values;
  const auto [first, last] = fields.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(view(it->value()));
  return values;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

// A request target in absolute form ("http://127.0.0.1:1420/vehicles") names the host it is
// meant for in place of Host; `authority` is then what it names ("" for a scheme other than
// http, which is never this server's), and `local` the rest of it, as an origin-form target.
struct Target {
  std::optional<std::string_view> authority;
  std::string_view local;
};

Target split_target(std::string_view target) {
  const std::size_t colon = target.find("://");
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  const bool scheme_first =
      !target.empty() && ((target[0] >= 'a' && target[0] <= 'z') || (target[0] >= 'A' && target[0] <= 'Z'));
  if (colon == std::string_view::npos || !scheme_first ||
      !std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), scheme_char)) {
    return {std::nullopt, target};
  }
  const std::string_view scheme = target.substr(0, colon);
  const std::string_view after = target.substr(colon + 3);
  const std::size_t end = after.find_first_of("/?#");
  const std::string_view authority = after.substr(0, end);
  const std::string_view local = end == std::string_view::npos ? std::string_view() : after.substr(end);
  return {beast::iequals(scheme, "http") ? authority : std::string_view(), local};
}

// Whether the unparsed bytes of a chunked body hold the last chunk's whole line, so that what
// follows is the trailer section: an optional CRLF ending the chunk before, a size of zeros.
bool in_trailers(std::string_view rest) {
  if (rest.starts_with("\r\n")) rest.remove_prefix(2);
  const std::size_t zeros = rest.find_first_not_of('0');
  if (zeros == 0 || zeros == std::string_view::npos) return false;
  const char next = rest[zeros];
  if ((next >= '0' && next <= '9') || (next >= 'a' && next <= 'f') || (next >= 'A' && next <= 'F')) return false;
  return rest.find("\r\n", zeros) != std::string_view::npos;
}

// What the parser found wrong with a body's framing while it read the headers; it stops at the
// header at fault, so the ones after it are not known.
enum class Framing : std::uint8_t { Sound, MalformedLength, LengthWithCoding, UnknownCoding };

struct Reply {
  int status = 200;
  std::string content_type;  // none when empty
  std::string body;
  bool refusal = false;     // ends the connection: a body may be left unread
  MemoryBudget::Hold hold;  // the body's bytes in the budget, if counted
};

Reply refusal(int status, const char* text) { return {status, "text/plain", text, true, {}}; }
Reply refusal(const IpcReply& answer) { return {answer.status, "application/json", answer.body, true, {}}; }
Reply reply_of(IpcReply answer) { return {answer.status, "application/json", std::move(answer.body), false, {}}; }

// The refusals of a server that has no room for more, each a 503 that ends the connection.
Reply too_many_calls() { return refusal(refuse_ipc(503, "command refused: too many calls are waiting")); }
Reply no_room_for_arguments() {
  return refusal(refuse_ipc(503, "command refused: no room for the arguments at the moment"));
}
Reply out_of_memory() { return refusal(refuse_ipc(503, "command refused: the server is out of memory")); }

using Request = http::request<http::string_body>;

// Beast's parser, which would throw on a header field too large for its fields to hold (over
// 64 KiB); here the field ends the head with an error instead.
class RequestParser final : public http::request_parser<http::string_body> {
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

// What the connections share: the io context, the listening socket, the checks and the calls.
class Server {
 public:
  Server(const AppContext& context, Dispatcher dispatcher)
      : context_(context), dispatcher_(std::move(dispatcher)), max_connections_(connection_bound()) {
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
    return true;
  }

  int run(const std::function<void()>& on_ready) {
    // SIGTERM and SIGINT stop the server through the signal set's handler, on whichever thread
    // they come; one that came before the set was there was noted by the early handler.
    signals_->async_wait([this](const beast::error_code& ec, int) {
      if (!ec) request_quit();
    });
    if (g_early_quit) request_quit();
    if (calls_.start(kDevServerCallThreads, [this](PendingCall& call) { run_call(call); }) == 0) {
      std::fprintf(stderr, "quenra-devserver: cannot start the threads that run the calls\n");
      return 1;
    }
    on_ready();
    ready_ = true;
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
    // A call under way still has the database; it ends before start-up closes it.
    calls_.join();
    return 0;
  }

  // Stops the loop where it is: connections half read, lingering or idle are dropped with it.
  // Before `run`, it makes `run` return at once.
  void request_quit() { ioc_.stop(); }
  int port() const { return bound_port_; }

  // Whether the request is refused on its headers alone, and with what.
  std::optional<Reply> refused(const Request& head, Framing framing) const;
  Reply page(const Request& head);
  // The reply at once (a call that takes no state, or a refusal), or none when the call is
  // queued: its session is answered when it has run.
  std::optional<Reply> call(PendingCall& call);

  // The connections without a whole request, longest waiting first, for closing one when the
  // bound is reached.
  struct WaitingList {
    std::mutex mutex;
    std::list<std::weak_ptr<Session>> sessions;
    std::size_t open = 0;
  };
  WaitingList& waiting() { return waiting_; }
  MemoryBudget& budget() { return budget_; }

 private:
  void accept();
  void admit(tcp::socket socket);
  void run_call(PendingCall& call);
  Reply answered(const PendingCall& call);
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

  bool own_host(std::string_view host) const { return host == hosts_[0] || host == hosts_[1]; }
  bool own_origin(std::string_view origin) const {
    return origin.starts_with("http://") && own_host(origin.substr(std::string_view("http://").size()));
  }

  const AppContext& context_;
  Dispatcher dispatcher_;
  const std::size_t max_connections_;
  // Before the io context and the pool: a session or call leaving with them gives its room back.
  MemoryBudget budget_{kDevServerHeldBytes, kReplyShare};
  WaitingList waiting_;
  CallPool calls_{budget_, kDevServerQueuedCalls};
  asio::io_context ioc_{kIoThreads};
  tcp::acceptor acceptor_{ioc_};
  std::optional<asio::signal_set> signals_;
  asio::steady_timer accept_retry_{ioc_};
  int bound_port_ = -1;
  std::string hosts_[2];
  std::atomic<bool> ready_{false};
};

// One connection, on a strand of its own: wait for a request's first byte, read and check its
// headers, wait for room for its body, read the body, have it answered, write the reply, and
// again while kept alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)), room_wait_(stream_.get_executor()) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    server_.budget().withdraw(this);
    std::lock_guard lock(server_.waiting().mutex);
    if (listed_) server_.waiting().sessions.erase(waiting_entry_);
    --server_.waiting().open;
  }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      // A reply goes out in one write and at once: no waiting for the client's delayed
      // acknowledgement of the last one, which would slow every call after a connection's first.
      self->stream_.socket().set_option(tcp::no_delay(true), ignored);
      self->wait_for_request();
    });
  }

  // Closes the connection if it is still without a whole request: idle, slow in its head or
  // body, or waiting for room.
  void close_if_waiting() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->whole_) self->close();
    });
  }

  void answer(Reply reply) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
  }

 private:
  void close() {
    room_wait_.cancel();
    stream_.close();
  }

  void wait_for_request() {
    whole_ = false;
    list_as_waiting(true);
    if (buffer_.size() > 0) return read_head();  // it came with the one before
    buffer_.shrink_to_fit();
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
    parser_->body_limit(boost::none);  // the headers decide first; the bound applies to the body
    request_due_ = std::chrono::steady_clock::now() + kRequestDeadline;  // from its first byte
    stream_.expires_at(request_due_);
    read_more_head();
  }
  void read_more_head() {
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(const beast::error_code& ec) {
    const Request& head = parser_->get();
    if (ec == http::error::buffer_overflow && buffer_.max_size() < kHeadLimit) {
      // A long head: the parser goes on where it stopped once the buffer may hold it whole.
      auto hold = server_.budget().try_take(kHeadLimit + kReadChunk);
      if (!hold) return send(refusal(503, "the server is busy"));
      head_hold_ = std::move(*hold);
      buffer_.max_size(kHeadLimit + kReadChunk);  // the parser's head limit comes first
      return read_more_head();
    }
    if (ec) {
      if (const Framing framing = framing_fault(ec, head); framing != Framing::Sound) {
        return send(*server_.refused(head, framing));
      }
      if (parser_->field_too_large()) return send(refusal(431, "a request header is larger than 64 KiB"));
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        return send(refusal(431, "the request head is larger than 1 MiB"));
      }
      if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return send(Reply{400, "", "", true, {}});  // not an HTTP request
      }
      return stream_.close();  // the client left, or its deadline passed
    }
    if (auto refused = server_.refused(head, Framing::Sound)) return send(std::move(*refused));
    if (head.method() == http::verb::get || head.method() == http::verb::head) {
      whole_ = true;
      return send(server_.page(head));
    }
    // Room for the body before a byte of it is read: its length, or the bound for a chunked one.
    std::size_t room = 0;
    if (const auto length = parser_->content_length()) {
      room = static_cast<std::size_t>(*length);
    } else if (parser_->chunked()) {
      room = kMaxCommandBodyBytes;
    }
    if (room == 0) return on_room({});
    std::optional<MemoryBudget::Hold> hold;
    try {
      hold = server_.budget().take_or_wait(room, this, [weak = weak_from_this()](MemoryBudget::Hold granted) {
        if (auto self = weak.lock()) {
          asio::post(self->stream_.get_executor(),
                     [self, granted = std::move(granted)]() mutable { self->on_room(std::move(granted)); });
        }
      });
    } catch (const std::exception&) {
      return send(out_of_memory());
    }
    if (hold) return on_room(std::move(*hold));
    room_wait_.expires_at(request_due_);
    room_wait_.async_wait([self = shared_from_this()](const beast::error_code& wait_ec) {
      if (wait_ec == asio::error::operation_aborted) {
        if (!self->stream_.socket().is_open()) self->server_.budget().withdraw(self.get());
        return;
      }
      // Past its deadline; unless the room came at the last moment, then it is on its way.
      if (self->server_.budget().withdraw(self.get())) self->send(no_room_for_arguments());
    });
  }

  void on_room(MemoryBudget::Hold hold) {
    if (!stream_.socket().is_open()) return;  // closed to make room while it waited
    room_wait_.cancel();
    body_hold_ = std::move(hold);
    const Request& head = parser_->get();
    if (const auto expect = head.find(http::field::expect);
        expect != head.end() && beast::iequals(expect->value(), "100-continue") && head.version() == 11) {
      // The client waits for this before it sends the body.
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](const beast::error_code& write_ec, std::size_t) {
                                 if (write_ec) return self->stream_.close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  static Framing framing_fault(const beast::error_code& ec, const Request& head) {
    const bool has_length = head.count(http::field::content_length) > 0;
    const bool has_coding = head.count(http::field::transfer_encoding) > 0;
    if (ec == http::error::bad_content_length) return has_coding ? Framing::LengthWithCoding : Framing::MalformedLength;
    if (ec == http::error::multiple_content_length) return Framing::MalformedLength;
    if (ec == http::error::bad_transfer_encoding)
      return has_length ? Framing::LengthWithCoding : Framing::UnknownCoding;
    return Framing::Sound;
  }

  void read_body() {
    parser_->body_limit(kMaxCommandBodyBytes);  // a body without a length is counted as it arrives
    // What the parser keeps in the buffer now is a chunk line or the trailers it has not seen
    // the end of: they are bounded by the buffer's size.
    buffer_.max_size(std::max(kBodyBufferLimit, buffer_.size()));
    // A chunked body grows by doubling from here (see read_more_body), never past the bound.
    if (parser_->chunked()) {
      try {
        parser_->get().body().reserve(kChunkedBodyStart);
      } catch (const std::exception&) {
        return send(out_of_memory());
      }
    }
    read_more_body();
  }
  // The body in pieces, so its deadline can grow with it: a large body from a client that is
  // not slow may take longer than a small one on a busy machine.
  void read_more_body() {
    if (parser_->is_done()) return on_body({});
    if (parser_->chunked()) {
      // Room ahead for what one read may add, by doubling: the capacity stays a power of two
      // times the start, so it ends at the bound exactly, as counted.
      std::string& body = parser_->get().body();
      try {
        while (body.capacity() < kMaxCommandBodyBytes && body.capacity() - body.size() < buffer_.max_size()) {
          body.reserve(2 * body.capacity());
        }
      } catch (const std::exception&) {
        return send(out_of_memory());
      }
    }
    const std::size_t mib = parser_->get().body().size() >> 20;
    stream_.expires_at(request_due_ + kTimePerBodyMiB * static_cast<int>(mib));
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                            if (ec) return self->on_body(ec);
                            self->read_more_body();
                          });
  }
  void on_body(const beast::error_code& ec) {
    if (!stream_.socket().is_open()) return;  // closed to make room
    if (ec == http::error::body_limit) return send(refusal(refuse_oversized_ipc()));
    if (ec == http::error::buffer_overflow) {
      const auto unparsed = buffer_.cdata();
      if (in_trailers({static_cast<const char*>(unparsed.data()), unparsed.size()})) {
        return send(refusal(refuse_ipc(413, "command refused: the trailers are larger than 64 KiB")));
      }
      return send(refusal(refuse_ipc(400, "command refused: a chunk line is longer than 64 KiB")));
    }
    if (ec) return send(refusal(refuse_ipc(400, "command refused: the arguments did not arrive whole")));
    whole_ = true;
    list_as_waiting(false);
    stream_.expires_never();  // the call takes what it takes; the reply has its own deadline
    Request& request = parser_->get();
    std::optional<Reply> now;
    try {
      body_hold_.shrink_to(request.body().capacity());
      PendingCall call{shared_from_this(), std::string(view(request.target())), std::move(request.body()),
                       std::move(body_hold_)};
      now = server_.call(call);
    } catch (const std::exception&) {
      now = out_of_memory();
    }
    if (now) send(std::move(*now));
  }

  void send(Reply reply) {
    whole_ = true;
    list_as_waiting(false);
    body_hold_.release();
    const Request& head = parser_->get();
    const bool keep = !reply.refusal && head.keep_alive() && served_ + 1 < kRequestsPerConnection;
    ++served_;
    try {
      response_.emplace();
      response_->version(11);
      response_->result(static_cast<unsigned>(reply.status));
      // The headers in the order this server has always sent them.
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
  // the client reads the reply once it has sent all it meant to.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_never();
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    linger_until_ = std::chrono::steady_clock::now() + kLingerTime;
    drain();
  }
  // What comes is dropped in the socket itself (MSG_TRUNC), so a lingering connection holds no
  // buffer; the timer ends it when the client falls quiet or the time is up.
  void drain() {
    room_wait_.expires_after(
        std::min<std::chrono::steady_clock::duration>(kLingerQuiet, linger_until_ - std::chrono::steady_clock::now()));
    room_wait_.async_wait([self = shared_from_this()](const beast::error_code& ec) {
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

  // On the list from the moment the connection waits for a request until that request is whole.
  void list_as_waiting(bool waiting) {
    std::lock_guard lock(server_.waiting().mutex);
    if (waiting && !listed_) {
      try {
        waiting_entry_ = server_.waiting().sessions.insert(server_.waiting().sessions.end(), weak_from_this());
      } catch (const std::exception&) {
        return;  // not listed: it cannot be closed to make room, and its deadlines still hold
      }
    } else if (!waiting && listed_) {
      server_.waiting().sessions.erase(waiting_entry_);
    }
    listed_ = waiting;
  }

  friend class Server;

  Server& server_;
  beast::tcp_stream stream_;
  asio::steady_timer room_wait_;  // while the body waits for room, or the connection lingers
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<http::response<http::string_body>> response_;
  MemoryBudget::Hold body_hold_;
  MemoryBudget::Hold reply_hold_;
  MemoryBudget::Hold head_hold_;  // while a long head's buffer is held
  std::chrono::steady_clock::time_point request_due_;
  std::chrono::steady_clock::time_point linger_until_;
  std::size_t dropped_ = 0;
  int served_ = 0;
  bool whole_ = false;  // the request under way has come whole (or was refused)
  // Guarded by the waiting list's mutex.
  bool listed_ = false;
  std::list<std::weak_ptr<Session>>::iterator waiting_entry_;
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
  std::shared_ptr<Session> longest_waiting;
  {
    std::lock_guard lock(waiting_.mutex);
    if (waiting_.open >= max_connections_) {
      // Full: the connection that has waited longest without a whole request makes room; with
      // none waiting, the new one is refused.
      while (!longest_waiting && !waiting_.sessions.empty()) {
        longest_waiting = waiting_.sessions.front().lock();
        if (longest_waiting) longest_waiting->listed_ = false;
        waiting_.sessions.pop_front();
      }
      if (!longest_waiting) return;
    }
    ++waiting_.open;
  }
  if (longest_waiting) longest_waiting->close_if_waiting();
  std::shared_ptr<Session> session;
  try {
    session = std::make_shared<Session>(*this, std::move(socket));
  } catch (...) {
    std::lock_guard lock(waiting_.mutex);
    --waiting_.open;
    throw;
  }
  session->start();
}

std::optional<Reply> Server::refused(const Request& head, Framing framing) const {
  // A rebound DNS name reaches this socket with a foreign Host; answer nothing to it. Two Host
  // headers could be read differently by a proxy in between: refused as well. A target in
  // absolute form names the host in place of Host, and must name this server as well.
  const auto hosts = values_of(head, http::field::host);
  if (hosts.size() != 1 || !own_host(hosts[0])) return refusal(403, "unknown host");
  const Target target = split_target(view(head.target()));
  if (target.authority && !own_host(*target.authority)) return refusal(403, "unknown host");
  const auto lengths = values_of(head, http::field::content_length);
  const auto codings = values_of(head, http::field::transfer_encoding);
  const bool has_body = !codings.empty() || (!lengths.empty() && lengths[0] != "0") || framing != Framing::Sound;
  const std::string_view method = view(head.method_string());
  if (method == "GET" || method == "HEAD") {
    if (has_body) return refusal(400, "a request for the page carries no body");
    return std::nullopt;
  }
  if (method != "POST") return refusal(405, "method not allowed");
  if (!path_of(target.local).starts_with(kIpcPrefix)) return refusal(405, "method not allowed");

  // Commands come only from the page this server serves. A call without Origin is not from a
  // browser page (a page's POST always carries one) and is let through.
  const auto origins = values_of(head, http::field::origin);
  if (origins.size() > 1) return refusal(refuse_ipc(403, "command refused: more than one Origin"));
  if (origins.size() == 1) {
    if (origins[0].empty()) return refusal(refuse_ipc(403, "command refused: empty Origin"));
    if (!own_origin(origins[0])) {
      return refusal(refuse_ipc(403, "command refused: foreign origin " + std::string(origins[0])));
    }
  }
  // A compressed body could inflate far beyond the bound; the page never sends one.
  const auto encodings = values_of(head, http::field::content_encoding);
  if (encodings.size() > 1 || (encodings.size() == 1 && encodings[0] != "identity")) {
    return refusal(refuse_ipc(415, "command refused: compressed arguments are not accepted"));
  }
  const IpcReply malformed_length = refuse_ipc(400, "command refused: malformed Content-Length");
  if (framing == Framing::MalformedLength) return refusal(malformed_length);
  if (!lengths.empty()) {
    const std::string_view text = lengths[0];
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (lengths.size() > 1 || text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      return refusal(malformed_length);
    }
    if (length > kMaxCommandBodyBytes) return refusal(refuse_oversized_ipc());
  }
  // A length beside a coding could be read either way by a proxy in between; chunked is the
  // only coding a body may come in, and a coding not known cannot be read at all.
  if (framing == Framing::LengthWithCoding || (!lengths.empty() && !codings.empty())) {
    return refusal(refuse_ipc(400, "command refused: Content-Length together with Transfer-Encoding"));
  }
  if (framing == Framing::UnknownCoding || codings.size() > 1 ||
      (codings.size() == 1 && !beast::iequals(codings[0], "chunked"))) {
    return refusal(refuse_ipc(501, "command refused: only the chunked Transfer-Encoding is accepted"));
  }
  if (!ready_) return refusal(refuse_ipc(503, "the program is not ready yet"));
  return std::nullopt;
}

Reply Server::page(const Request& head) {
  const std::string_view path = path_of(split_target(view(head.target())).local);
  if (path.starts_with(kIpcPrefix)) return reply_of(refuse_ipc(405, "commands are sent with POST"));
  try {
    PageReply page = answer_page(context_.assets, path);
    Reply reply{page.status, std::move(page.content_type), std::move(page.body), false, {}};
    if (head.method() == http::verb::head) return reply;  // its body is never sent
    auto hold = budget_.try_take_reply(reply.body.size());
    if (!hold) return refusal(503, "the server is busy");
    reply.hold = std::move(*hold);
    return reply;
  } catch (const std::exception&) {
    return refusal(503, "the server is out of memory");
  }
}

// The command a call names, as its target has it (percent-encoded).
std::string_view command_of(const PendingCall& call) {
  return path_of(split_target(call.target).local).substr(kIpcPrefix.size());
}

// Runs the call and counts its reply in the budget.
Reply Server::answered(const PendingCall& call) {
  Reply reply = reply_of(answer_ipc(dispatcher_, command_of(call), call.body));
  reply.hold = budget_.take_reply(reply.body.size());
  return reply;
}

std::optional<Reply> Server::call(PendingCall& call) {
  // A call that takes no state waits for nothing: answered here, beside the queue, at once.
  if (command_is_stateless(percent_decode(command_of(call)))) return answered(call);
  if (!calls_.post(call)) return too_many_calls();
  return std::nullopt;
}

void Server::run_call(PendingCall& call) {
  try {
    Reply reply = answered(call);
    call.body_hold.release();
    call.session->answer(std::move(reply));
  } catch (const std::exception&) {
    // Out of memory: the call is answered so if it can be, else its connection ends with it.
    call.body_hold.release();
    try {
      call.session->answer(out_of_memory());
    } catch (const std::exception&) {
    }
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

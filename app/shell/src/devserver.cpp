#include "quenra/shell/devserver.h"

#include <algorithm>
#include <array>
#include <atomic>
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
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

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
constexpr std::size_t kDropChunk = 65536;
constexpr std::uint32_t kHeadLimit = 1u << 20;  // request line and headers together
constexpr int kRequestsPerConnection = 100;
constexpr std::size_t kMaxConnections = 4096;  // beyond this the connection idle longest is closed
constexpr rlim_t kSpareFiles = 256;            // descriptors kept for the database and the rest
constexpr int kIoThreads = 2;                  // they only read, parse and write; calls run elsewhere
static_assert(kIoThreads >= 2, "the calling thread and the one that takes the quit signals");
constexpr std::size_t kReadChunk = 16384;
constexpr auto kAcceptRetry = 100ms;  // after a failed accept (out of descriptors, say)

// A thread that starts with SIGTERM and SIGINT held, whatever the mask of the thread that makes it.
template <class F>
std::thread thread_holding_quit_signals(F&& body) {
  const sigset_t quit = quit_signal_set();
  sigset_t was;
  pthread_sigmask(SIG_BLOCK, &quit, &was);
  std::thread thread(std::forward<F>(body));
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return thread;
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

// Runs every command call on a thread of its own, so a call that waits in SQLite or computes
// for long holds neither an io thread nor any other call. A thread is made when every one is
// busy and kept for later calls; a connection has at most one call under way, so there are
// never more threads than calls made at once.
class CallPool {
 public:
  CallPool() = default;
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;
  ~CallPool() { join(); }

  void post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(call));
    if (queue_.size() > waiting_) {
      threads_.push_back(thread_holding_quit_signals([this] { work(); }));
    } else {
      ready_.notify_one();
    }
  }

  // Lets the calls under way end and drops those not yet begun.
  void join() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++waiting_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --waiting_;
      if (stopping_) return;
      std::function<void()> call = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      call();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t waiting_ = 0;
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

// What the parser found wrong with a body's framing while it read the headers; it stops at the
// header at fault, so the ones after it are not known.
enum class Framing : std::uint8_t { Sound, MalformedLength, LengthWithCoding, UnknownCoding };

struct Reply {
  int status = 200;
  std::string content_type;  // none when empty
  std::string body;
  bool refusal = false;  // ends the connection: a body may be left unread
};

Reply refusal(int status, const char* text) { return {status, "text/plain", text, true}; }
Reply refusal(const IpcReply& answer) { return {answer.status, "application/json", answer.body, true}; }
Reply reply_of(IpcReply answer) { return {answer.status, "application/json", std::move(answer.body), false}; }

using Request = http::request<http::string_body>;

class Session;

// What the connections share: the io context, the listening socket, the checks and the calls.
class Server {
 public:
  Server(const AppContext& context, Dispatcher dispatcher)
      : context_(context), dispatcher_(std::move(dispatcher)), max_connections_(connection_bound()) {}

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
    // SIGTERM and SIGINT stop the server through the signal set. They stay held in every thread
    // but one io thread, which takes them once the set is there, one that came before included.
    hold_quit_signals();
    signals_.async_wait([this](const beast::error_code& ec, int) {
      if (!ec) request_quit();
    });
    on_ready();
    ready_ = true;
    std::printf("Quenra devserver listening on http://127.0.0.1:%d/\n", bound_port_);
    std::fflush(stdout);
    accept();

    std::vector<std::thread> io_threads;
    for (int i = 1; i < kIoThreads; ++i) {
      io_threads.push_back(thread_holding_quit_signals([this, takes_signals = i == 1] {
        if (takes_signals) {
          const sigset_t quit = quit_signal_set();
          pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
        }
        ioc_.run();
      }));
    }
    ioc_.run();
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
  Reply page(const Request& head) const;
  void call(std::shared_ptr<Session> session, std::string target, std::string body);

  // The connections idle longest first, for closing one when the bound is reached.
  struct IdleList {
    std::mutex mutex;
    std::list<std::weak_ptr<Session>> sessions;
    std::size_t open = 0;
  };
  IdleList& idle() { return idle_; }

 private:
  void accept();
  void admit(tcp::socket socket);

  bool own_host(std::string_view host) const { return host == hosts_[0] || host == hosts_[1]; }
  bool own_origin(std::string_view origin) const {
    return origin.starts_with("http://") && own_host(origin.substr(std::string_view("http://").size()));
  }

  const AppContext& context_;
  Dispatcher dispatcher_;
  const std::size_t max_connections_;
  IdleList idle_;  // before the io context: a session leaving with it takes itself off the list
  CallPool calls_;
  asio::io_context ioc_{kIoThreads};
  tcp::acceptor acceptor_{ioc_};
  asio::signal_set signals_{ioc_, SIGTERM, SIGINT};
  asio::steady_timer accept_retry_{ioc_};
  int bound_port_ = -1;
  std::string hosts_[2];
  std::atomic<bool> ready_{false};
};

// One connection, on a strand of its own: wait for a request's first byte, read and check its
// headers, read its body, have it answered, write the reply, and again while kept alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    std::lock_guard lock(server_.idle().mutex);
    if (listed_) server_.idle().sessions.erase(idle_entry_);
    --server_.idle().open;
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

  // Closes the connection if it is still waiting, with nothing received, for its next request.
  void close_if_idle() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      if (self->waiting_ && self->stream_.socket().available(ec) == 0) self->stream_.close();
    });
  }

  void answer(Reply reply) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
  }

 private:
  void wait_for_request() {
    if (buffer_.size() > 0) return read_head();  // it came with the one before
    buffer_.shrink_to_fit();
    list_as_idle(true);
    waiting_ = true;
    stream_.expires_after(kIdleTimeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                              self->waiting_ = false;
                              self->list_as_idle(false);
                              if (ec) return self->stream_.close();
                              self->buffer_.commit(n);
                              self->read_head();
                            });
  }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(kHeadLimit);
    parser_->body_limit(boost::none);  // the headers decide first; the bound applies to the body
    request_due_ = std::chrono::steady_clock::now() + kRequestDeadline;  // from its first byte
    stream_.expires_at(request_due_);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(const beast::error_code& ec) {
    const Request& head = parser_->get();
    if (ec) {
      if (const Framing framing = framing_fault(ec, head); framing != Framing::Sound) {
        return send(*server_.refused(head, framing));
      }
      if (ec == http::error::header_limit) return send(refusal(431, "the request head is larger than 1 MiB"));
      if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return send(Reply{400, "", "", true});  // not an HTTP request
      }
      return stream_.close();  // the client left, or its deadline passed
    }
    if (auto refused = server_.refused(head, Framing::Sound)) return send(std::move(*refused));
    if (head.method() == http::verb::get || head.method() == http::verb::head) return send(server_.page(head));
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
    read_more_body();
  }
  // The body in pieces, so its deadline can grow with it: a large body from a client that is
  // not slow may take longer than a small one on a busy machine.
  void read_more_body() {
    if (parser_->is_done()) return on_body({});
    const std::size_t mib = parser_->get().body().size() >> 20;
    stream_.expires_at(request_due_ + kTimePerBodyMiB * static_cast<int>(mib));
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                            if (ec) return self->on_body(ec);
                            self->read_more_body();
                          });
  }
  void on_body(const beast::error_code& ec) {
    if (ec == http::error::body_limit) return send(refusal(refuse_oversized_ipc()));
    if (ec) return send(refusal(refuse_ipc(400, "command refused: the arguments did not arrive whole")));
    stream_.expires_never();  // the call takes what it takes; the reply has its own deadline
    Request& request = parser_->get();
    server_.call(shared_from_this(), std::string(view(request.target())), std::move(request.body()));
  }

  void send(Reply reply) {
    const Request& head = parser_->get();
    const bool keep = !reply.refusal && head.keep_alive() && served_ + 1 < kRequestsPerConnection;
    ++served_;
    response_.emplace();
    response_->version(11);
    response_->result(static_cast<unsigned>(reply.status));
    // The headers in the order this server has always sent them.
    if (!keep) response_->set(http::field::connection, "close");
    response_->set(http::field::content_length, std::to_string(reply.body.size()));
    if (!reply.content_type.empty()) response_->set(http::field::content_type, reply.content_type);
    if (keep) response_->set(http::field::keep_alive, "timeout=5, max=" + std::to_string(kRequestsPerConnection));
    if (head.method() != http::verb::head) response_->body() = std::move(reply.body);
    stream_.expires_after(kReplyDeadline);
    http::async_write(stream_, *response_, [self = shared_from_this(), keep](const beast::error_code& ec, std::size_t) {
      self->response_.reset();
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
    drop_ = std::make_unique<std::array<char, kDropChunk>>();
    linger_until_ = std::chrono::steady_clock::now() + kLingerTime;
    drain();
  }
  void drain() {
    stream_.expires_after(
        std::min<std::chrono::steady_clock::duration>(kLingerQuiet, linger_until_ - std::chrono::steady_clock::now()));
    stream_.async_read_some(asio::buffer(*drop_),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                              self->dropped_ += n;
                              if (ec || self->dropped_ >= kLingerBytes) return self->stream_.close();
                              self->drain();
                            });
  }

  void list_as_idle(bool idle) {
    std::lock_guard lock(server_.idle().mutex);
    if (idle && !listed_) {
      idle_entry_ = server_.idle().sessions.insert(server_.idle().sessions.end(), weak_from_this());
    } else if (!idle && listed_) {
      server_.idle().sessions.erase(idle_entry_);
    }
    listed_ = idle;
  }

  friend class Server;

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::unique_ptr<std::array<char, kDropChunk>> drop_;  // only while lingering
  std::chrono::steady_clock::time_point request_due_;
  std::chrono::steady_clock::time_point linger_until_;
  std::size_t dropped_ = 0;
  int served_ = 0;
  bool waiting_ = false;
  // Guarded by the idle list's mutex.
  bool listed_ = false;
  std::list<std::weak_ptr<Session>>::iterator idle_entry_;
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
    admit(std::move(socket));
    accept();
  });
}

void Server::admit(tcp::socket socket) {
  std::shared_ptr<Session> oldest_idle;
  {
    std::lock_guard lock(idle_.mutex);
    if (idle_.open >= max_connections_) {
      // Full: the connection idle longest makes room; with none idle, the new one is refused.
      while (!oldest_idle && !idle_.sessions.empty()) {
        oldest_idle = idle_.sessions.front().lock();
        if (oldest_idle) oldest_idle->listed_ = false;
        idle_.sessions.pop_front();
      }
      if (!oldest_idle) return;
    }
    ++idle_.open;
  }
  if (oldest_idle) oldest_idle->close_if_idle();
  std::make_shared<Session>(*this, std::move(socket))->start();
}

std::optional<Reply> Server::refused(const Request& head, Framing framing) const {
  // A rebound DNS name reaches this socket with a foreign Host; answer nothing to it. Two Host
  // headers could be read differently by a proxy in between: refused as well.
  const auto hosts = values_of(head, http::field::host);
  if (hosts.size() != 1 || !own_host(hosts[0])) return refusal(403, "unknown host");
  const auto lengths = values_of(head, http::field::content_length);
  const auto codings = values_of(head, http::field::transfer_encoding);
  const bool has_body = !codings.empty() || (!lengths.empty() && lengths[0] != "0") || framing != Framing::Sound;
  const std::string_view method = view(head.method_string());
  if (method == "GET" || method == "HEAD") {
    if (has_body) return refusal(400, "a request for the page carries no body");
    return std::nullopt;
  }
  if (method != "POST") return refusal(405, "method not allowed");
  if (!path_of(view(head.target())).starts_with(kIpcPrefix)) return refusal(405, "method not allowed");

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

Reply Server::page(const Request& head) const {
  const std::string_view path = path_of(view(head.target()));
  if (path.starts_with(kIpcPrefix)) return reply_of(refuse_ipc(405, "commands are sent with POST"));
  PageReply page = answer_page(context_.assets, path);
  return {page.status, std::move(page.content_type), std::move(page.body), false};
}

void Server::call(std::shared_ptr<Session> session, std::string target, std::string body) {
  calls_.post([this, session = std::move(session), target = std::move(target), body = std::move(body)] {
    session->answer(reply_of(answer_ipc(dispatcher_, path_of(target).substr(kIpcPrefix.size()), body)));
  });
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

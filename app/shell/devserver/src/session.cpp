#include "session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <sys/socket.h>

#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/write.hpp>

#include "quenra/shell/assets.h"
#include "quenra/shell/ipc.h"
#include "quenra/shell/memory_reserve.h"
#include "request_checks.h"

namespace quenra::devserver {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// What a kept connection is promised: the idle timeout and the requests it carries.
std::string keep_alive_value() {
  return "timeout=" + std::to_string(kLimits.idle_timeout.count()) +
         ", max=" + std::to_string(kLimits.requests_per_connection);
}

Reply no_room_for_arguments() { return ipc_refusal(503, "command refused: no room for the arguments at the moment"); }
Reply waited_too_long() { return ipc_refusal(503, call_refusal_text(CallRefusal::waited_too_long)); }
}  // namespace

Session::Session(Server& server, Socket socket)
    : server_(server),
      stream_(std::move(socket)),
      timer_(stream_.get_executor()),
      admission_(std::make_shared<BodyAdmission>(server.budget(), stream_.get_executor())),
      body_(stream_, stream_memory_, buffer_, *admission_, kLimits.small_body) {
  server_.table().join(*this);
}

Session::~Session() { server_.table().leave(*this); }

void Session::start() {
  beast::error_code ignored;
  // A reply goes out in one write and at once: no waiting for the client's delayed
  // acknowledgement of the last one, which would slow every call after a connection's first.
  stream_.socket().set_option(tcp::no_delay(true), ignored);
  wait_for_request();
}

void Session::close_to_make_room() {
  if (standing_of(phase_) != ConnectionTable::Standing::busy) close();
}

void Session::deliver_answer(PendingCall& call) {
  guarded([&] {
    if (call.ending == Ending::close_unanswered) return close();
    write_reply(std::move(call.reply), call.ending, std::move(call.reply_hold));
  });
}

ConnectionTable::Standing Session::standing_of(Phase phase) noexcept {
  switch (phase) {
    case Phase::idle:
    case Phase::head:
    case Phase::long_head:
    case Phase::body: return ConnectionTable::Standing::waiting;
    case Phase::lingering: return ConnectionTable::Standing::lingering;
    case Phase::closed: return ConnectionTable::Standing::closed;
    case Phase::accepted:
    case Phase::answering:
    case Phase::replying: break;
  }
  return ConnectionTable::Standing::busy;
}

// The table is told only when the standing changes: a connection that goes on waiting keeps its
// place on the list.
void Session::enter(Phase phase) noexcept {
  const ConnectionTable::Standing before = standing_of(phase_);
  phase_ = phase;
  ++phases_entered_;
  if (standing_of(phase) != before) server_.table().moved(*this);
}

// Runs one of the connection's handlers, unless it is closed: then nothing is left for it to do.
// One that runs out of memory (or meets any other failure) ends this connection and no other,
// and the reserve is taken again. A request under way is first refused for want of memory, when
// there is memory for the refusal.
template <class Step>
void Session::guarded(Step&& step) noexcept {
  if (phase_ == Phase::closed) return;
  try {
    step();
  } catch (const std::bad_alloc&) {
    if (request_under_way()) return refuse_for_want_of_memory(head_for_ipc());
    close();
    rearm_memory_reserve();
  } catch (...) {
    close();
    rearm_memory_reserve();
  }
}

// From a request's first byte until it is whole, neither a reply nor a call is under way for it,
// and the refusal ends what it may wait for (the body's room), so a refusal can take over. Before
// it there is no request to refuse; after it the call or the reply gives the answer.
bool Session::request_under_way() const {
  return phase_ == Phase::head || phase_ == Phase::long_head || phase_ == Phase::body;
}

void Session::close() noexcept {
  if (phase_ == Phase::closed) return;
  enter(Phase::closed);
  timer_.cancel();
  body_.stop();
  admission_->end();
  stream_.close();
}

void Session::wait_for_request() {
  enter(Phase::idle);
  // Whatever came with the last request, the buffer keeps no more than those bytes.
  buffer_.shrink_to_fit();
  head_hold_.release();
  if (buffer_.size() > 0) return read_head();  // it came with the one before
  stream_.expires_after(kLimits.idle_timeout);
  stream_.async_read_some(buffer_.prepare(kLimits.read_chunk),
                          in_stream_memory([self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                            self->guarded([&] {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->read_head();
                            });
                          }));
}

void Session::read_head() {
  enter(Phase::head);
  buffer_.max_size(std::max(kLimits.small_head, buffer_.size()));
  parser_.emplace();
  parser_->header_limit(kLimits.head_limit);
  parser_->body_limit(boost::none);                        // the headers decide first; the bound applies to the body
  request_due_ = Clock::now() + kLimits.request_deadline;  // from its first byte
  stream_.expires_at(request_due_);
  parse_head();
}

// The head is read and parsed here, as Beast's own read of a head would, but each step in one of
// this session's handlers: the buffer's growth and the parser's own memory can then fail where
// the request is still refused.
void Session::read_more_head() {
  const std::size_t size = beast::read_size(buffer_, kLimits.head_read);
  if (size == 0) return on_head(http::error::buffer_overflow);
  stream_.async_read_some(buffer_.prepare(size),
                          in_stream_memory([self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                            self->guarded([&] {
                              self->buffer_.commit(n);
                              if (ec == asio::error::eof) {
                                // A client that left before a whole head: as the parser tells it.
                                beast::error_code end = http::error::end_of_stream;
                                if (self->parser_->got_some()) self->parser_->put_eof(end);
                                return self->on_head(end);
                              }
                              if (ec) return self->on_head(ec);
                              self->parse_head();
                            });
                          }));
}

void Session::parse_head() {
  const beast::error_code ec = parser_->put_from(buffer_, RequestParser::Until::head);
  if (ec || parser_->is_header_done()) return on_head(ec);
  read_more_head();
}

// Whether the request under way is for an /ipc/ path, from its target or, when the head was
// too long to parse, its first bytes.
bool Session::head_for_ipc() const noexcept {
  std::string_view target = parser_ ? view(parser_->get().target()) : std::string_view();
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

void Session::on_head(const beast::error_code& ec) {
  const Request& head = parser_->get();
  if (ec == http::error::buffer_overflow && phase_ == Phase::head) {
    // A long head: the parser goes on where it stopped once the buffer may hold it whole.
    auto hold = server_.budget().try_take(kLimits.head_limit + kLimits.read_chunk);
    if (!hold) return reply_then_close(refusal_reply(head_for_ipc(), 503, "the server is busy"));
    head_hold_ = std::move(*hold);
    enter(Phase::long_head);
    buffer_.max_size(kLimits.head_limit + kLimits.read_chunk);  // the parser's head limit comes first
    return read_more_head();
  }
  if (ec) {
    if (ec == ParseError::out_of_memory) return refuse_for_want_of_memory(head_for_ipc());
    if (const Framing framing = framing_fault(ec, head); framing != Framing::Sound) {
      command_ = command_at(view(head.target()), server_.facts());
      return reply_then_close(*head_refusal(head, framing, server_.facts(), command_));
    }
    if (parser_->field_too_large()) {
      return reply_then_close(refusal_reply(head_for_ipc(), 431, oversize_text(Oversize::header_field)));
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return reply_then_close(refusal_reply(head_for_ipc(), 431, oversize_text(Oversize::head)));
    }
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return reply_then_close(Reply{400, "", ""});  // not an HTTP request
    }
    return close();  // the client left, or its deadline passed
  }
  command_ = command_at(view(head.target()), server_.facts());
  if (auto refusal = head_refusal(head, Framing::Sound, server_.facts(), command_))
    return reply_then_close(std::move(*refusal));
  if (head.method() == http::verb::get || head.method() == http::verb::head) {
    enter(Phase::answering);
    return serve_page(head);
  }
  // The body is read in steps, each counted as its bytes come: nothing is held for a length
  // declared ahead of its bytes. Its bound is the command's own.
  enter(Phase::body);
  body_.start(shared_from_this(), *parser_, command_.facts.body_bound, request_due_);
}

void Session::serve_page(const Request& head) {
  const std::string_view target = view(head.target());
  if (for_ipc(target)) return write_reply(ipc_refusal(405, "commands are sent with POST"), Ending::as_asked);
  Reply page;
  try {
    page = answer_page(server_.assets(), path_of(split_target(target).local));
  } catch (const std::exception&) {
    return refuse_for_want_of_memory(false);
  }
  // A HEAD's body is never sent, so it takes no room.
  if (head.method() == http::verb::head) return write_reply(std::move(page), Ending::as_asked);
  // The page's files are small replies: the replies' reserve has room for them whatever
  // large replies wait for clients that do not read.
  auto room = server_.budget().try_take_reply(page.body.size());
  if (!room) return reply_then_close(text_reply(503, "the server is busy"));
  write_reply(std::move(page), Ending::as_asked, std::move(*room));
}

void Session::body_ended(BodyRead::End end) noexcept {
  guarded([&] { on_body(end); });
}

void Session::on_body(BodyRead::End end) {
  using End = BodyRead::End;
  switch (end) {
    case End::whole: return make_call();
    case End::over_bound: return reply_then_close(oversized_ipc_refusal(command_.facts.body_bound));
    case End::trailers_too_long: return reply_then_close(ipc_refusal(413, oversize_text(Oversize::trailers)));
    case End::chunk_line_too_long: return reply_then_close(ipc_refusal(400, oversize_text(Oversize::chunk_line)));
    case End::not_whole:
      return reply_then_close(ipc_refusal(400, "command refused: the arguments did not arrive whole"));
    case End::no_room: return reply_then_close(no_room_for_arguments());
    case End::out_of_memory: return refuse_for_want_of_memory();
    case End::failed: break;
    case End::lost: return close();
  }
  close();
  rearm_memory_reserve();
}

// The request is whole: its call is made and queued.
void Session::make_call() {
  enter(Phase::answering);
  stream_.expires_never();  // the call takes what it takes; the reply has its own deadline
  Request& request = parser_->get();
  const Clock::time_point deadline = Clock::now() + kLimits.call_wait;
  std::shared_ptr<PendingCall> call;
  try {
    call = std::make_shared<PendingCall>(shared_from_this(), std::move(command_), std::move(request.body()),
                                         admission_->take(), CallLimits{.deadline = deadline});
  } catch (const std::exception&) {
    return refuse_for_want_of_memory();
  }
  if (!server_.queue_call(call)) return deliver_answer(*call);
  // Queued: at its deadline it is withdrawn and answered so, unless a call thread took it by then.
  const unsigned armed_in = phases_entered_;
  try {
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this(), armed_in](const beast::error_code& wait_ec) {
      self->guarded([&] {
        if (wait_ec || self->phases_entered_ != armed_in) return;
        if (self->server_.calls().withdraw(self.get())) self->write_reply(waited_too_long(), Ending::as_asked);
      });
    });
  } catch (const std::exception&) {
    // No memory for the timer: the call still runs and is answered; only its wait is not cut short.
  }
}

// A refusal: written, and then the connection ends (its body may be left unread).
void Session::reply_then_close(Reply reply) { write_reply(std::move(reply), Ending::reply_then_close); }

// The request found no memory: refused so, on the command path as the page's bridge reads it,
// or closed when there is none for the refusal either; the reserve is taken again for the next
// failure.
void Session::refuse_for_want_of_memory(bool ipc) noexcept {
  try {
    reply_then_close(ipc ? out_of_memory_refusal() : text_reply(503, kPageOutOfMemory));
  } catch (const std::exception&) {
    close();
  }
  rearm_memory_reserve();
}

void Session::write_reply(Reply reply, Ending ending, MemoryBudget::Hold room) {
  enter(Phase::replying);  // what waited for this request is done
  timer_.cancel();
  body_.stop();
  admission_->end();
  // A request refused before its parser was made has no head to read.
  const bool head_request = parser_ && parser_->get().method() == http::verb::head;
  const bool keep = ending == Ending::as_asked && parser_ && parser_->get().keep_alive() &&
                    served_ + 1 < kLimits.requests_per_connection;
  ++served_;
  try {
    response_.emplace();
    response_->version(11);
    response_->result(static_cast<unsigned>(reply.status));
    // The headers in this order: Connection, Content-Length, Content-Type, Keep-Alive.
    if (!keep) response_->set(http::field::connection, "close");
    response_->set(http::field::content_length, std::to_string(reply.body.size()));
    if (!reply.content_type.empty()) response_->set(http::field::content_type, reply.content_type);
    if (keep) response_->set(http::field::keep_alive, keep_alive_value());
    if (!head_request) response_->body() = std::move(reply.body);
    reply_hold_ = std::move(room);
    stream_.expires_after(kLimits.reply_deadline);
    http::async_write(stream_, *response_, [self = shared_from_this(), keep](const beast::error_code& ec, std::size_t) {
      self->guarded([&] {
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
    // Out of memory: no reply can be written, and this connection ends; the server goes on, and
    // the reserve is taken again.
    response_.reset();
    reply_hold_.release();
    close();
    rearm_memory_reserve();
  }
}

// Ends the connection without a reset that could destroy the reply in flight: no more
// writing, then what the client still sends (a refused body, say) is read and dropped, so
// the client reads the reply once it has sent all it meant to. Lingering, it is the first to
// be closed when the server needs room for a new connection.
void Session::linger() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_never();
  parser_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  enter(Phase::lingering);
  linger_until_ = Clock::now() + kLimits.linger_time;
  drain();
}

// What comes is dropped in the socket itself (MSG_TRUNC), so a lingering connection holds no
// buffer; the timer ends it when the client falls quiet or the time is up.
void Session::drain() {
  timer_.expires_after(std::min<Clock::duration>(kLimits.linger_quiet, linger_until_ - Clock::now()));
  timer_.async_wait([self = shared_from_this()](const beast::error_code& ec) {
    if (!ec) self->close();
  });
  stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](const beast::error_code& ec) {
    self->guarded([&] {
      if (ec) return self->close();
      const ssize_t n = ::recv(self->stream_.socket().native_handle(), nullptr, kLimits.drop_chunk,
                               MSG_TRUNC | MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return self->close();
      if (n > 0) self->dropped_ += static_cast<std::size_t>(n);
      if (self->dropped_ >= kLimits.linger_bytes) return self->close();
      self->drain();
    });
  });
}

}  // namespace quenra::devserver

#include "body_read.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include "quenra/devserver/limits.h"
#include "request_checks.h"

namespace quenra::devserver {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

}  // namespace

// A step, one round of the read: what has come is counted (make_room_for_arrived), waiting for
// room when there is none (on_room); then parsed (parse_arrived); then more is read (read_more),
// or the client is first told to go on (send_continue); until the body ends, whole or not.
void BodyRead::start(std::shared_ptr<Owner> owner, RequestParser& parser, std::size_t bound, Clock::time_point due) {
  owner_ = owner.get();
  parser_ = &parser;
  due_ = due;
  const Request& head = parser.get();
  const auto length = parser.content_length();
  limit_ = length ? static_cast<std::size_t>(*length) : bound;
  admission_.begin(limit_, length && *length <= small_body_);
  const auto expect = head.find(http::field::expect);
  const bool must_continue =
      expect != head.end() && beast::iequals(expect->value(), "100-continue") && head.version() == 11;
  step_ = must_continue ? Step::go_on : Step::room;
  if (length && *length == 0) return end(End::whole);
  parser.body_limit(bound);  // a body without a length is counted as it arrives
  // What the parser keeps in the buffer now is a chunk line or the trailers it has not seen
  // the end of: they are bounded by the buffer's size.
  buffer_.max_size(std::max(kLimits.body_buffer, buffer_.size()));
  make_room_for_arrived(owner);
}

// Runs one of the read's handlers, unless the read has ended or was stopped. A failure in it
// ends the read.
template <class Run>
void BodyRead::step(Run&& run) noexcept {
  if (step_ == Step::none) return;
  try {
    run();
  } catch (const std::bad_alloc&) {
    end(End::out_of_memory);
  } catch (...) {
    end(End::failed);
  }
}

void BodyRead::end(End end) noexcept {
  if (step_ == Step::none) return;
  step_ = Step::none;
  owner_->body_ended(end);
}

void BodyRead::end_with(const beast::error_code& ec) noexcept {
  if (!ec) return end(End::whole);
  if (ec == beast::error::timeout) return end(End::lost);  // the stream has closed the socket
  if (ec == http::error::body_limit) return end(End::over_bound);
  if (ec == http::error::buffer_overflow) {
    const auto unparsed = buffer_.cdata();
    const bool trailers = in_trailers({static_cast<const char*>(unparsed.data()), unparsed.size()});
    return end(trailers ? End::trailers_too_long : End::chunk_line_too_long);
  }
  end(End::not_whole);
}

// The deadline of the read's next step: a large body from a client that is not slow may take
// longer than a small one on a busy machine.
Clock::time_point BodyRead::step_due() const {
  const std::size_t mib = parser_->get().body().size() >> 20;
  return due_ + kLimits.time_per_body_mib * static_cast<int>(mib);
}

// What has come of the body (what was parsed, and what the buffer holds) is counted before it
// is parsed; without room for it, it waits, and nothing more is read meanwhile.
void BodyRead::make_room_for_arrived(const Keep& keep) {
  const std::size_t arrived = std::min(limit_, parser_->get().body().size() + buffer_.size());
  if (arrived <= admission_.held()) return parse_arrived(keep);
  admission_.make_room(arrived, step_due(), [this, keep](bool held) { step([&] { on_room(keep, held); }); });
}

void BodyRead::on_room(const Keep& keep, bool held) {
  if (!held) return end(End::no_room);
  // The body's string never grows past its room: it is made that large at each step.
  std::string& body = parser_->get().body();
  const std::size_t room = admission_.held();
  if (body.capacity() < room) {
    std::string larger;
    larger.reserve(room);
    larger.append(body);
    body.swap(larger);
  }
  make_room_for_arrived(keep);
}

void BodyRead::parse_arrived(const Keep& keep) {
  if (const beast::error_code ec = parser_->put_from(buffer_, RequestParser::Until::message)) return end_with(ec);
  if (parser_->is_done()) return end(End::whole);
  if (buffer_.size() >= buffer_.max_size()) return end_with(http::error::buffer_overflow);
  if (step_ == Step::go_on) return send_continue(keep);
  read_more(keep);
}

// The client waits to be told to go on before it sends the body: it is told once the budget
// has room for the body's first step, and is counted only what then comes.
void BodyRead::send_continue(const Keep& keep) {
  const std::size_t arrived = parser_->get().body().size() + buffer_.size();
  admission_.make_room(arrived + kLimits.body_buffer, step_due(), [this, keep, arrived](bool held) {
    step([&] {
      if (!held) return end(End::no_room);
      // Counted what has come, and what the body's string holds room for.
      admission_.shrink_to(std::max(arrived, parser_->get().body().capacity()));
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        in_stream_memory(stream_memory_, [this, keep](const beast::error_code& ec, std::size_t) {
                          step([&] {
                            if (ec) return end(End::lost);
                            read_more(keep);
                          });
                        }));
    });
  });
}

void BodyRead::read_more(const Keep& keep) {
  step_ = Step::bytes;
  const std::size_t space = buffer_.max_size() - buffer_.size();
  const std::size_t ahead =
      admission_.held() - std::min(admission_.held(), parser_->get().body().size() + buffer_.size());
  stream_.expires_at(step_due());
  stream_.async_read_some(buffer_.prepare(std::min(space, std::max(kLimits.read_chunk, ahead))),
                          in_stream_memory(stream_memory_, [this, keep](const beast::error_code& ec, std::size_t n) {
                            step([&] {
                              if (ec) return end_with(ec);
                              buffer_.commit(n);
                              step_ = Step::room;
                              make_room_for_arrived(keep);
                            });
                          }));
}

}  // namespace quenra::devserver

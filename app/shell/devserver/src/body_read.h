#pragma once
// Reading one request's body, counted as its bytes come: what has come is given room in the
// budget before it is parsed (body_admission.h), and waits while there is none; a client that
// asks to be told to go on is told once there is room for the body's first step; then more is
// read, until the body is whole within its bound, or ends otherwise. The session reads the head
// before it and has the body answered after it (session.h). It lives on the io thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include <boost/asio/bind_allocator.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "body_admission.h"
#include "handler_memory.h"
#include "request_parser.h"
#include "server.h"

namespace quenra::devserver {

using Stream = boost::beast::basic_stream<tcp, Executor>;
// Room for the stream's largest operation, the go-on written with its handler (the memory's
// allocator tells at compile time when one grows past it).
inline constexpr std::size_t kStreamOperation = 320;
using StreamMemory = BasicHandlerMemory<kStreamOperation>;

// The stream's operation (a read, or the go-on written) lives in the connection's memory.
template <class Handler>
auto in_stream_memory(StreamMemory& memory, Handler&& handler) {
  return asio::bind_allocator(StreamMemory::Allocator<void>(memory), std::forward<Handler>(handler));
}

class BodyRead {
 public:
  // How a read ended.
  enum class End : std::uint8_t {
    whole,                // within its bound: the parser holds it
    over_bound,           // past the bound
    trailers_too_long,    // a trailer section past what the buffer may hold
    chunk_line_too_long,  // a chunk line past it
    not_whole,            // the client left, or sent what is no body, before the end
    no_room,              // the budget had none for its next step by the step's deadline
    out_of_memory,        // a step found no memory
    failed,               // a step met another failure
    lost,                 // its deadline passed, or the go-on could not be written: no reply can go
  };

  // The connection it reads for: told once how the read ended, in a handler of the read's own.
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual void body_ended(End end) noexcept = 0;
  };

  BodyRead(Stream& stream, StreamMemory& stream_memory, boost::beast::flat_buffer& buffer, BodyAdmission& admission,
           std::size_t small_body)
      : stream_(stream),
        stream_memory_(stream_memory),
        buffer_(buffer),
        admission_(admission),
        small_body_(small_body) {}
  BodyRead(const BodyRead&) = delete;
  BodyRead& operator=(const BodyRead&) = delete;

  // Reads the body of the head that `parser` has parsed, from what the buffer holds on, at most
  // `bound` bytes: a declared length decides the room, and a body up to `small_body` bytes may
  // take the budget's reserve. Each step is due at `due`, and a second later for each MiB that
  // has come. `owner` is held until the read ends. Throws only when out of memory, before it ends.
  void start(std::shared_ptr<Owner> owner, RequestParser& parser, std::size_t bound, Clock::time_point due);
  // The connection ends: no step of the read runs any more, and its owner is not told.
  void stop() noexcept { step_ = Step::none; }

 private:
  using Keep = std::shared_ptr<Owner>;
  // What the read waits for.
  enum class Step : std::uint8_t {
    none,   // no read under way
    go_on,  // the client waits to be told to go on: room for what has come and the first step
    room,   // room for what has come
    bytes,  // more of the body
  };

  template <class Run>
  void step(Run&& run) noexcept;
  void end(End end) noexcept;
  void end_with(const boost::beast::error_code& ec) noexcept;
  Clock::time_point step_due() const;

  void make_room_for_arrived(const Keep& keep);
  void on_room(const Keep& keep, bool held);
  void parse_arrived(const Keep& keep);
  void send_continue(const Keep& keep);
  void read_more(const Keep& keep);

  Stream& stream_;
  StreamMemory& stream_memory_;
  boost::beast::flat_buffer& buffer_;
  BodyAdmission& admission_;
  const std::size_t small_body_;
  Owner* owner_ = nullptr;  // while a read is under way; held by its handlers
  RequestParser* parser_ = nullptr;
  Clock::time_point due_;
  std::size_t limit_ = 0;  // its declared length, or its bound when chunked
  Step step_ = Step::none;
};

}  // namespace quenra::devserver

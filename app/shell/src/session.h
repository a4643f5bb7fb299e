#pragma once
// One connection of the development server: it waits for a request's first byte, reads and
// checks its head, reads its body step by step as room for it comes, has it answered (a page, or
// a command call through the server), writes the reply, and again while kept alive; then it
// lingers, until it is closed. Its phase is one state, changed in `enter` alone: every step reads
// it to know what it may do, and the connection table reads its standing from it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "body_admission.h"
#include "connection_table.h"
#include "handler_memory.h"
#include "memory_budget.h"
#include "pending_call.h"
#include "quenra/shell/reply.h"
#include "request_parser.h"
#include "server.h"

namespace quenra::devserver {

using Stream = boost::beast::basic_stream<tcp, Executor>;
// Room for the stream's largest operation, the go-on written with its handler (the memory's
// allocator tells at compile time when one grows past it).
inline constexpr std::size_t kStreamOperation = 320;

// It lives on the io thread: every handler of it runs there, and a call's thread hands its
// answer over in the call (PendingCall). It is destroyed on the io thread, or on a call thread:
// that thread holds the call, and with it the session, until it lets go of the work it ran,
// after the answer was handed over; when the connection has ended by then, its share is the last.
// Once the loop has stopped, the handlers that still hold one go with the io context, on the
// thread that destroys the server.
class Session : public ConnectionTable::Member, public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, Socket socket);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() override;

  void start();

  // Closes the connection if it still lingers, or is without a whole request: idle, slow in
  // its head or body, or waiting for room.
  void close_to_make_room() override;
  ConnectionTable::Standing standing() const noexcept override { return standing_of(phase_); }
  std::shared_ptr<ConnectionTable::Member> share() noexcept override { return weak_from_this().lock(); }

  // The call has run, or was answered at once: its reply is written.
  void deliver_answer(PendingCall& call);

 private:
  // A request's road, in order. The table sees four standings in them: a whole request is being
  // answered (accepted, answering, replying: never closed to make room), the connection waits for
  // one (idle to body), it lingers, or it is closed.
  enum class Phase : std::uint8_t {
    accepted,   // counted in the table, before its first read
    idle,       // waiting for a request's first byte
    head,       // its head, in the connection's own buffer
    long_head,  // a head longer than kSmallHead, in room for the whole head limit from the budget
    go_on,      // its body: the client waits to be told to go on, once room for its first step exists
    body,       // its body, read and counted step by step; or waiting for room
    answering,  // whole: a page or a call answers it
    replying,   // the reply is being written
    lingering,  // done: what the client still sends is dropped until it closes
    closed,     // nothing more is read or written; its handlers let go of it as they come
  };
  static ConnectionTable::Standing standing_of(Phase phase) noexcept;
  void enter(Phase phase) noexcept;

  template <class Step>
  void guarded(Step&& step) noexcept;
  void close() noexcept;

  // The stream's operation (a read, or the go-on written) lives in the session's memory.
  template <class Handler>
  auto in_stream_memory(Handler&& handler);
  bool request_under_way() const;

  void wait_for_request();
  void read_head();
  void read_more_head();
  void parse_head();
  bool head_for_ipc() const noexcept;
  void on_head(const boost::beast::error_code& ec);
  void serve_page(const Request& head);

  Clock::time_point body_due() const;
  void make_room_for_arrived();
  void on_room(bool held);
  void parse_arrived();
  void send_continue();
  void read_more_body();
  void on_body_read(const boost::beast::error_code& ec);

  void reply_then_close(Reply reply);
  void refuse_for_want_of_memory(bool ipc = true) noexcept;
  void write_reply(Reply reply, Ending ending, MemoryBudget::Hold room = {});
  void linger();
  void drain();

  Server& server_;
  Stream stream_;
  // Beast's stream arms its deadline's wait before it makes the read's operation, and keeps no
  // account of a wait whose read then failed to be made: the next deadline set would find it
  // still armed. Made here, the operation never fails, so a read either starts whole or fails
  // before anything waits, and the request can still be refused.
  BasicHandlerMemory<kStreamOperation> stream_memory_;
  Timer timer_;                               // while the call waits for a thread, or the connection lingers
  std::shared_ptr<BodyAdmission> admission_;  // the body's room
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
  MemoryBudget::Hold reply_hold_;
  MemoryBudget::Hold head_hold_;  // while a long head's buffer is held
  Clock::time_point request_due_;
  Clock::time_point linger_until_;
  std::size_t bound_ = 0;  // of the body under way
  std::size_t limit_ = 0;  // its declared length, or its bound when chunked
  std::size_t dropped_ = 0;
  int served_ = 0;
  Phase phase_ = Phase::accepted;
  // Counts the phases entered, so that a timer's handler knows whether the phase it was armed
  // in is over.
  unsigned phases_entered_ = 0;
};

}  // namespace quenra::devserver

#pragma once
// One connection of the development server: it waits for a request's first byte, reads and
// checks its head, reads its body (body_read.h), has it answered (a page, or a command call
// through the server), writes the reply, and again while kept alive; then it lingers, until it is
// closed. Its phase is one state, changed in `enter` alone: every step reads it to know what it
// may do, and the connection table reads its standing from it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "body_admission.h"
#include "body_read.h"
#include "connection_table.h"
#include "handler_memory.h"
#include "memory_budget.h"
#include "pending_call.h"
#include "quenra/shell/reply.h"
#include "request_parser.h"
#include "server.h"

namespace quenra::devserver {

// It lives on the io thread: every handler of it runs there, and a call's thread hands its
// answer over in the call (PendingCall). It is destroyed on the io thread, or on a call thread:
// that thread holds the call, and with it the session, until it lets go of the work it ran,
// after the answer was handed over; when the connection has ended by then, its share is the last.
// Once the loop has stopped, the handlers that still hold one go with the io context, on the
// thread that destroys the server.
class Session : public ConnectionTable::Member, public BodyRead::Owner, public std::enable_shared_from_this<Session> {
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

  // The body was read, or its read ended otherwise.
  void body_ended(BodyRead::End end) noexcept override;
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
    long_head,  // a head longer than kLimits.small_head, in room for the whole head limit from the budget
    body,       // its body, read as room for it comes (body_read.h)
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

  template <class Handler>
  auto in_stream_memory(Handler&& handler) {
    return devserver::in_stream_memory(stream_memory_, std::forward<Handler>(handler));
  }
  bool request_under_way() const;

  void wait_for_request();
  void read_head();
  void read_more_head();
  void parse_head();
  bool head_for_ipc() const noexcept;
  void on_head(const boost::beast::error_code& ec);
  void serve_page(const Request& head);

  void on_body(BodyRead::End end);
  void make_call();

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
  StreamMemory stream_memory_;
  Timer timer_;                               // while the call waits for a thread, or the connection lingers
  std::shared_ptr<BodyAdmission> admission_;  // the body's room
  boost::beast::flat_buffer buffer_;
  BodyRead body_;
  std::optional<RequestParser> parser_;
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
  MemoryBudget::Hold reply_hold_;
  MemoryBudget::Hold head_hold_;  // while a long head's buffer is held
  Clock::time_point request_due_;
  Clock::time_point linger_until_;
  IpcCommand command_;  // at the target of the request under way, looked up once its head is read
  std::size_t dropped_ = 0;
  int served_ = 0;
  Phase phase_ = Phase::accepted;
  // Counts the phases entered, so that a timer's handler knows whether the phase it was armed
  // in is over.
  unsigned phases_entered_ = 0;
};

}  // namespace quenra::devserver

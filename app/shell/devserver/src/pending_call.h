#pragma once
// One command call between the development server's three hands: the session that read its
// arguments, the server that queues and runs it, and the call thread that hands its answer back
// to the io thread.
#include <cstdint>
#include <memory>
#include <string>

#include "handler_memory.h"
#include "memory_budget.h"
#include "quenra/shell/ipc.h"
#include "quenra/shell/reply.h"

namespace quenra::devserver {

class Session;

// How a connection goes on with its reply: written, and then kept alive or not as the client
// asked; written, and then closed, as after a refusal, which may leave a body unread; or closed
// with no reply: a writing call whose writes stayed, but whose answer could not be made, is
// never refused.
enum class Ending : std::uint8_t { as_asked, reply_then_close, close_unanswered };

// The 503 of a request that found no memory, on the command path.
Reply out_of_memory_refusal();

// A command call whose arguments have come whole, and then its answer. It is the room of a
// writing call's answer too: taken before the call runs, and grown, if the answer is larger,
// before its writes are committed (AnswerRoom).
struct PendingCall final : AnswerRoom {
  PendingCall(std::shared_ptr<Session> owner, IpcCommand called, std::string arguments, MemoryBudget::Hold hold,
              CallLimits call_limits);

  // Gives the arguments and the reply's room back and takes the answer made for want of memory;
  // for a call whose writes stayed, the connection is closed instead.
  void answer_out_of_memory() noexcept;

  bool hold(std::size_t bytes) noexcept override;

  std::shared_ptr<Session> session;
  IpcCommand command;  // looked up as its head was read
  std::string body;
  MemoryBudget::Hold body_hold;
  CallLimits limits;
  bool large = false;  // see Limits::large_call
  Reply reply;
  MemoryBudget::Hold reply_hold;   // the reply's bytes in the replies' share
  MemoryBudget* budget = nullptr;  // where a writing call's room grows
  bool committed = false;          // the call's writes were committed (IpcAnswer): they stayed
  Ending ending = Ending::as_asked;
  // Made before the call is queued, so that the thread that runs the call always has an answer
  // to give when memory runs out on the way, and the connection one to send.
  Reply out_of_memory_reply;
  // The call's thread hands the answer to the io thread in this.
  HandlerMemory answer_memory;
};

}  // namespace quenra::devserver

#include "pending_call.h"

#include <utility>

#include "quenra/shell/ipc.h"

namespace quenra::devserver {

Reply out_of_memory_refusal() { return ipc_refusal(503, call_refusal_text(CallRefusal::out_of_memory)); }

PendingCall::PendingCall(std::shared_ptr<Session> owner, IpcCommand called, std::string arguments,
                         MemoryBudget::Hold hold, CallLimits call_limits)
    : session(std::move(owner)),
      command(std::move(called)),
      body(std::move(arguments)),
      body_hold(std::move(hold)),
      limits(call_limits),
      out_of_memory_reply(out_of_memory_refusal()) {}

void PendingCall::answer_out_of_memory() noexcept {
  std::string().swap(body);
  body_hold.release();
  reply_hold.release();
  if (committed) {
    ending = Ending::close_unanswered;
    return;
  }
  reply = std::move(out_of_memory_reply);
  ending = Ending::reply_then_close;
}

bool PendingCall::hold(std::size_t bytes) noexcept {
  if (bytes <= reply_hold.bytes()) return true;
  if (budget == nullptr) return false;
  // Taken anew whole, in the part of the budget that its size belongs to; without it the call is
  // refused, and its short refusal needs no room of its own.
  reply_hold.release();
  try {
    auto room = budget->try_take_reply(bytes);
    if (!room) return false;
    reply_hold = std::move(*room);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quenra::devserver

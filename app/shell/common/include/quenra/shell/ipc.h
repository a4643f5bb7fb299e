#pragma once
// The command protocol both back ends speak: POST /ipc/<command> with the arguments object as
// body; 200 with the result's JSON text, or 400 with the error text as a JSON string.
#include <cstddef>
#include <string>
#include <string_view>

#include "quenra/shell/backend.h"
#include "quenra/shell/reply.h"

namespace quenra {

inline constexpr std::string_view kIpcPrefix = "/ipc/";

// The command a call names, looked up once, as its request's head is read, and carried with
// the call from there on.
struct IpcCommand {
  std::string name;    // decoded
  CommandFacts facts;  // the dispatcher's, of `name`
  // Whether its reply may be large: the development server's memory of the command's last reply
  // (set as the call is queued); the window keeps none.
  bool large_reply = false;
};

// The command named by `segment`, the path segment after "/ipc/" (still percent-encoded).
// Every back end refuses a body larger than its facts' bound unread.
IpcCommand ipc_command(const Dispatcher& dispatcher, std::string_view segment);

// A call's reply, and whether the call's writes were committed (CommandAnswer::committed): then
// the reply must be delivered, or the connection closed, never refused.
struct IpcAnswer {
  Reply reply;
  bool committed = false;
};

// `command` is the decoded name (IpcCommand::name). An empty body stands for an empty
// arguments object. The body of the reply is always JSON text. The dispatcher never throws; if
// it does, the call fails with the exception's text. A call the dispatcher refused (it waited
// too long, the server stops, no memory) is answered 503 with the refusal's text. The success's
// reply is made before the dispatcher runs: once a writing call has committed, its answer is
// only moved into it, and nothing is left that could fail.
IpcAnswer answer_ipc(const Dispatcher& dispatcher, std::string_view command, std::string_view body,
                     const CallLimits& limits = {});

// A refused call (wrong origin, host or method): its status and the reason as a JSON string.
Reply ipc_refusal(int status, std::string_view reason);
// A refused request: on the command path (`ipc`) as ipc_refusal, as the page's bridge reads it,
// else the reason as plain text.
Reply refusal_reply(bool ipc, int status, std::string_view reason);

// A size as a refusal names it: in MiB when it is whole MiB, else in KiB when whole KiB, else in
// bytes ("16 MiB", "64 KiB", "1000 bytes").
std::string size_text(std::size_t bytes);

// The refusal of a body over its command's bound (by default kMaxCommandBodyBytes, invoke.h),
// which is never held in memory: 413, "command refused: the arguments are larger than 16 MiB"
// (the bound as size_text writes it).
Reply oversized_ipc_refusal(std::size_t bound = kMaxCommandBodyBytes);

// `text` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string json_quote(std::string_view text);

}  // namespace quenra
